// SPDX-License-Identifier: MIT
// The "files" ref storage: one file a ref below the git directory (loose
// refs), and packed-refs, whose refs a loose one of the same name overrides.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "YRefStore.h"

namespace YEEP::tools {

// The files storage of a repository (see openRefStore).
std::unique_ptr<YRefStore> openFilesRefStore(const std::filesystem::path& gitDir,
                                             const std::filesystem::path& commonDir,
                                             YRefFileCache* cache, const YRefFileSystem& files);

// The value of a loose ref file's `content`, read as git reads it: right
// blanks trimmed, "ref:" and blanks before the name of the ref it names, or
// an object id of `idSize` hex digits in either case followed by nothing or a
// blank (whatever follows it then is ignored), given in lower case. None when
// git reads it as a broken ref: anything else, or the null id.
std::optional<std::string> looseRefValue(std::string_view content, std::size_t idSize);

// Whether `name` is good as the end of a ref's name after a good folder's
// ("refs/tags/"), by the rules of isGoodRefName but for the whole name's "@".
bool isGoodRefPath(std::string_view name);

}  // namespace YEEP::tools
