// shared_object.cpp - SharedObject on the system's loader (os.h).
#include "addin/host/shared_object.h"

#include <utility>

#include "os.h"

namespace addin::host {

using os::CloseLibrary;
using os::FindSymbol;
using os::OpenLibrary;

// The loader's error text goes into the LoadError message, and no object exists without an open
// handle.
SharedObject::SharedObject(const std::string& path) {
  std::string error;
  handle_ = OpenLibrary(path, error);
  if (handle_ == nullptr) {
    throw LoadError(path + ": cannot load: " + error);
  }
}

// A moved-from object holds null, so only the object that still owns the handle closes it.
SharedObject::~SharedObject() {
  if (handle_ != nullptr) {
    CloseLibrary(handle_);
  }
}

SharedObject::SharedObject(SharedObject&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)) {}

// Releases its own library before taking the other's handle. Self-assignment is skipped, so the
// handle is not closed while still in use.
SharedObject& SharedObject::operator=(SharedObject&& other) noexcept {
  if (this != &other) {
    if (handle_ != nullptr) {
      CloseLibrary(handle_);
    }
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

void* SharedObject::symbol(const char* name) const { return FindSymbol(handle_, name); }

}  // namespace addin::host
