// SPDX-License-Identifier: MIT
#include "YFreshness.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "YTagText.h"

namespace YEEP::tools {

namespace {

// 128 bits of two unrelated hashes of `text`, in hex.
std::string digest(std::string_view text) {
  std::uint64_t fnv = 0xcbf29ce484222325ULL;
  for (const char c : text) {
    fnv = (fnv ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  }
  const std::uint64_t other = std::hash<std::string_view>{}(text);
  char hex[40];
  std::snprintf(hex, sizeof hex, "%016llx%016llx", static_cast<unsigned long long>(fnv),
                static_cast<unsigned long long>(other));
  return hex;
}

// Hands every field of `inputs` to `visit(name, value)`, as text. The
// binding names each field: a field added to YTagSourceInputs stops this
// from compiling until it is visited too.
template <class Visit>
void visitInputs(const YTagSourceInputs& inputs, Visit&& visit) {
  const auto& [mode, git, gitTimeLimit, repository, list, listIfPresent, ownRepository, archive] =
      inputs;
  visit("mode", mode);
  visit("git", git);
  // A time-out stops the build before any stamp, so the limit changes no
  // answer; it counts all the same, as every input does.
  visit("git time limit", std::to_string(gitTimeLimit));
  visit("repository", repository);
  visit("list", list);
  visit("list if present", listIfPresent ? "yes" : "no");
  visit("own", ownRepository ? "yes" : "no");
  visit("archive", archive);
}

// The content of the file at `path` as the record holds it: a digest, or
// "absent" (which no digest is).
std::string contentOf(const YTextFiles& files, const std::string& path) {
  if (path.empty()) return "none";
  const std::optional<std::string> content = files.read(path);
  return content ? digest(*content) : "absent";
}

}  // namespace

YTextFiles systemFiles() {
  YTextFiles files;
  files.read = [](const std::string& path) -> std::optional<std::string> {
    std::string content;
    if (!readFileInto(path, content)) return std::nullopt;
    return content;
  };
  files.exists = [](const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
  };
  files.write = [](const std::string& path, const std::string& content) {
    return writeIfChanged(path, content);
  };
  files.remove = [](const std::string& path) {
    if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
      throw std::runtime_error(path + ": cannot remove: " + std::strerror(errno));
    }
  };
  return files;
}

YTextRecord::YTextRecord(YTagSourceInputs inputs, const std::string& generator,
                         const YTextFiles& files,
                         const std::function<std::optional<YRefsFingerprint>()>& refs)
    : inputs_(std::move(inputs)) {
  // Each field as "name SIZE value": no value can pass for another field.
  std::string text = "YEEP tag text\n";
  const auto field = [&text](std::string_view name, std::string_view value) {
    text.append(name).append(" ").append(std::to_string(value.size())).append(" ");
    text.append(value).append("\n");
  };
  field("generator", generator);
  visitInputs(inputs_, field);
  field("content of the list", contentOf(files, inputs_.list));
  field("content of the archive", contentOf(files, inputs_.archive));
  if (inputs_.mode != "file") {
    std::optional<YRefsFingerprint> read = refs();
    if (!read) return;
    field("refs", read->text);
    tagRefs_ = std::move(read->tags);
  }
  fingerprint_ = digest(text) + "\n";
}

YTextOutcome updateText(const YTagSourceInputs& inputs, const std::string& generator,
                        const std::string& output, const YTextSteps& steps) {
  const YTextFiles& files = steps.files;
  const std::string stamp = output + ".stamp";
  YTextOutcome outcome;
  // Decide: the tag refs themselves are listed only after git ran, to be
  // held against its listing.
  const YTextRecord before(inputs, generator, files, [&steps] { return steps.refs(false); });
  const bool there = files.exists(output);
  if (before.fingerprint() && there && files.read(stamp) == before.fingerprint()) {
    outcome.vouched = true;
    return outcome;
  }
  files.remove(stamp);
  // Ask git, where the inputs say so.
  YTagSource source = steps.read(before.inputs());
  outcome.read = true;
  outcome.tags = source.tags.size();
  outcome.first = !there;
  // Write.
  outcome.written = files.write(output, renderTagText(source.tags));
  // Vouch, only for an answer that still holds.
  if (!before.fingerprint() || source.unanswered || source.transient) return outcome;
  // The refs the listing was taken from, if it was not git's, are the refs
  // after git ran, and their tag refs are that listing.
  const bool listedByFiles = source.refs.has_value();
  const YTextRecord after(inputs, generator, files, [&steps, &source] {
    return source.refs ? std::move(source.refs) : steps.refs(true);
  });
  if (after.fingerprint() != before.fingerprint()) return outcome;
  if (source.gitTakesIt && !listedByFiles && after.tagRefs() != source.listed) return outcome;
  files.write(stamp, *after.fingerprint());
  outcome.vouched = true;
  return outcome;
}

}  // namespace YEEP::tools
