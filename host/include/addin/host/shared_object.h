// shared_object.h - an open shared library (dlopen / LoadLibrary).
#ifndef ADDIN_HOST_SHARED_OBJECT_H
#define ADDIN_HOST_SHARED_OBJECT_H

#include <stdexcept>
#include <string>

namespace addin::host {

// A library that cannot be opened or is no add-in.
class LoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An open shared library, closed on destruction. Paths are UTF-8; a path
// without a folder names a file in the current folder, never one found on
// the system's search path.
class SharedObject {
 public:
  // Throws LoadError "PATH: cannot load: <the platform loader's message>".
  explicit SharedObject(const std::string& path);
  ~SharedObject();
  SharedObject(SharedObject&& other) noexcept;
  SharedObject& operator=(SharedObject&& other) noexcept;
  SharedObject(const SharedObject&) = delete;
  SharedObject& operator=(const SharedObject&) = delete;

  // Any export by name; null if absent.
  void* symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
};

}  // namespace addin::host

#endif  // ADDIN_HOST_SHARED_OBJECT_H
