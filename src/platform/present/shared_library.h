// A presenter's library, loaded when the presenter starts rather than when
// the process does: a run that shows nothing (the usage text, a listing, a
// pipe, MIRUKA_DISPLAY=none) maps none of it. The functions are the
// library's own, found by name and called through pointers of the types its
// header declares.
#pragma once

#include <dlfcn.h>

#include <initializer_list>
#include <string>

class SharedLibrary {
 public:
  // Opens the first of `names` that loads; false and the loader's reason in
  // *why_not when none does. Once loaded, a library stays for the process:
  // the libraries it brings (X11, D-Bus) keep memory for the process.
  bool Load(std::initializer_list<const char*> names, std::string* why_not) {
    if (handle_ != nullptr) return true;
    std::string reason;
    for (const char* name : names) {
      handle_ = dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (handle_ != nullptr) return true;
      if (reason.empty()) {
        const char* error = dlerror();
        reason = error != nullptr ? error : name;
      }
    }
    *why_not = reason;
    return false;
  }

  // `*function` becomes the library's function `name`; false (and the name
  // in missing_) when it has none.
  template <typename F>
  bool Bind(F*& function, const char* name) {
    function = reinterpret_cast<F*>(dlsym(handle_, name));
    if (function == nullptr && missing_.empty()) missing_ = name;
    return function != nullptr;
  }

  // The first function Bind did not find; empty when all were.
  const std::string& missing() const { return missing_; }

 private:
  void* handle_ = nullptr;
  std::string missing_;
};
