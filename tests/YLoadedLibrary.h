// SPDX-License-Identifier: MIT
// A copy of a tags library loaded with dlopen, so that a test can start from a
// table that was never built and see the library unloaded again.
#pragma once

#include <YEEP/tags/YGITTags.h>
#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace YEEP::test {

class YLoadedLibrary {
 public:
  using GetTags = const YTagTable& (*)();

  // Allocates nothing itself, so that tests can count what loading costs.
  explicit YLoadedLibrary(const char* path) : path_(path) {
    handle_ = dlopen(path_, RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) throw std::runtime_error(dlerror());
      // The mangled name of YEEP::getGITTags().
      // getGITTags() by its mangled name, which the string ABI decides.
#if defined(_GLIBCXX_USE_CXX11_ABI) && !_GLIBCXX_USE_CXX11_ABI
    void* symbol = dlsym(handle_, "_ZN4YEEP10getGITTagsEv");
#else
    void* symbol = dlsym(handle_, "_ZN4YEEP10getGITTagsB5cxx11Ev");
#endif
    if (symbol == nullptr) {
      dlclose(handle_);
      throw std::runtime_error(std::string("no YEEP::getGITTags() in ") + path_);
    }
    getTags_ = reinterpret_cast<GetTags>(symbol);
  }
  YLoadedLibrary(const YLoadedLibrary&) = delete;
  YLoadedLibrary& operator=(const YLoadedLibrary&) = delete;
  ~YLoadedLibrary() { unload(); }

  const YTagTable& getGITTags() const { return getTags_(); }

  // Unloads the library; the table and its entries are gone afterwards.
  void unload() {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
  }

  // Whether the library at `path` is in the process.
  static bool isLoaded(const char* path) {
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
  }

 private:
  const char* path_;
  void* handle_ = nullptr;
  GetTags getTags_ = nullptr;
};

}  // namespace YEEP::test
