// SPDX-License-Identifier: MIT
#include "YRefStore.h"

#include <system_error>

#include "YFilesRefStore.h"

namespace YEEP::tools {

std::unique_ptr<YRefStore> openRefStore(const std::filesystem::path& gitDir,
                                        const std::filesystem::path& commonDir,
                                        YRefFileCache* cache, const YRefFileSystem& files) {
  std::error_code error;
  // Refs kept in any other storage than files and packed-refs (reftable, as
  // `git init --ref-format=reftable` makes) are git's to read.
  if (std::filesystem::exists(commonDir / "reftable", error) ||
      !std::filesystem::is_directory(commonDir / "refs", error)) {
    return nullptr;
  }
  return openFilesRefStore(gitDir, commonDir, cache, files);
}

}  // namespace YEEP::tools
