// SPDX-License-Identifier: MIT
// Where a repository keeps its refs, behind one interface: each way git
// stores them (loose files with packed-refs today; reftable would be one more)
// is one implementation, in a file of its own.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "YRefFileCache.h"
#include "YRefFileSystem.h"

namespace YEEP::tools {

// The refs of one repository as its ref storage holds them, read as git
// reads them: a ref whose name git check-ref-format rejects, or whose value
// git cannot read, is no ref, as git ignores it.
class YRefStore {
 public:
  virtual ~YRefStore() = default;

  // A digest of every ref below refs/<folder>/ for each of `folders` (such as
  // "refs/tags"), each with the value it ends at: a symbolic ref by the value
  // of the ref it names, a ref that cannot be read by that. It does not depend
  // on the order of the refs nor on how they are stored (loose or packed), so
  // that git gc leaves it as it was. With `tags`, every ref below refs/tags/
  // whose value ends at an object id, with that id, as git lists them. With
  // `sure`, whether that is all git's listing of refs/tags can be and the
  // other folders hold no ref: it is left true only when every ref was read
  // plainly (no name git rejects, no value it cannot read, no symbolic or
  // linked ref, packed-refs as git writes it). Throws YRefsUnreadable when a
  // file cannot be read.
  virtual std::string describe(const std::vector<std::string>& folders,
                               std::map<std::string, std::string>* tags, bool* sure) = 0;
};

// The ref storage of the repository whose git directory is `gitDir` (the
// worktree's own) and common directory `commonDir`, read through `files`,
// with `cache` (if any) for the loose ref files an earlier build read; none
// when the refs are kept in a storage only git reads (reftable).
std::unique_ptr<YRefStore> openRefStore(const std::filesystem::path& gitDir,
                                        const std::filesystem::path& commonDir,
                                        YRefFileCache* cache, const YRefFileSystem& files);

// Whether `name` is a ref's full name that git takes (git check-ref-format
// with --allow-onelevel): no component that is empty, starts with '.' or
// ends with ".lock", no "..", "@{", control character, blank, DEL or any of
// ~^:?*[\, and neither "@" nor a name ending in '.'.
bool isGoodRefName(std::string_view name);

}  // namespace YEEP::tools
