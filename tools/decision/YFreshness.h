// SPDX-License-Identifier: MIT
// Whether the tag text is still git's answer, and whether a build may vouch
// for the text it wrote: one decision, over one record of everything the text
// depends on.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "YRefsFingerprint.h"
#include "YTagSource.h"

namespace YEEP::tools {

// The file-system calls the decision makes, passed in so that a test can play
// any file system.
struct YTextFiles {
  // The whole content of the file at a path; empty when it cannot be read.
  std::function<std::optional<std::string>(const std::string& path)> read;
  // Whether there is a file at a path.
  std::function<bool(const std::string& path)> exists;
  // Replaces the file at a path with a content unless it holds that already,
  // and says whether it wrote it; throws when it cannot.
  std::function<bool(const std::string& path, const std::string& content)> write;
  // Removes the file at a path, if there is one; throws when it cannot.
  std::function<void(const std::string& path)> remove;
};

// The files as the system has them (writes through writeIfChanged).
YTextFiles systemFiles();

// Everything the tag text of `inputs` depends on, taken at one moment: every
// field of the inputs, the generator that writes the text, the content of the
// list and of the archive file, and the repository's refs. The record writes
// itself into the fingerprint field by field, through the one visitor that
// also hands the inputs on to the reading of the tags: an input cannot reach
// the tags without being part of the fingerprint.
class YTextRecord {
 public:
  // `refs` is asked only when the tags may come from git; it gives nothing
  // when the refs cannot be told without git, and then nothing vouches.
  YTextRecord(YTagSourceInputs inputs, const std::string& generator, const YTextFiles& files,
              const std::function<std::optional<YRefsFingerprint>()>& refs);

  // The inputs, for reading the tags.
  const YTagSourceInputs& inputs() const noexcept { return inputs_; }

  // The fingerprint: a digest of the record written out, one line a field;
  // empty when the refs could not be told.
  const std::optional<std::string>& fingerprint() const noexcept { return fingerprint_; }

  // The tag refs the refs' reading saw, each with the object it names.
  const std::map<std::string, std::string>& tagRefs() const noexcept { return tagRefs_; }

 private:
  YTagSourceInputs inputs_;
  std::optional<std::string> fingerprint_;
  std::map<std::string, std::string> tagRefs_;
};

// What one build of the tag text calls on, each passed in.
struct YTextSteps {
  YTextFiles files;
  // The refs' fingerprint now, with the tag refs when `listTags`; empty when
  // it cannot be told without git.
  std::function<std::optional<YRefsFingerprint>(bool listTags)> refs;
  // Reads the tags of `inputs`, asking git where they say so.
  std::function<YTagSource(const YTagSourceInputs& inputs)> read;
};

// What one build of the tag text did.
struct YTextOutcome {
  bool read = false;     // the tags were read (git asked, where it takes them)
  bool written = false;  // the text changed
  bool first = false;    // there was no text before
  bool vouched = false;  // the stamp vouches for the text now
  std::size_t tags = 0;  // how many tags the text holds, when read
};

// Brings the tag text at `output` up to date for `inputs`, written by
// `generator`. OUTPUT.stamp holds the fingerprint that the text is git's
// answer for: while the record's fingerprint is the one there and the text is
// there, nothing is read. Otherwise the stamp goes first (no stamp outlives
// the text it vouched for, whatever stops the build), the tags are read and
// the text written, and the stamp is written again only when it can vouch:
// - the refs could be told, before git ran and after, and are the same;
// - git answered (it was there and took the repository), and nothing in its
//   answer is transient (no object git could not find, as with an alternate
//   object store that is offline for a while);
// - where git takes the repository, its listing of the tags is what the
//   refs showed after it ran.
// Otherwise the next build reads the tags again. What `steps` throw stops
// the build, with no stamp.
YTextOutcome updateText(const YTagSourceInputs& inputs, const std::string& generator,
                        const std::string& output, const YTextSteps& steps);

}  // namespace YEEP::tools
