// os.h - what the host needs of the operating system: pages with
// access rights (GuardedBuffer), shared libraries (SharedObject) and the
// environment and file names that FindAddin searches.
// os.cpp includes unix/os.inc or windows/os.inc. Private to the host.
#ifndef ADDIN_HOST_OS_H
#define ADDIN_HOST_OS_H

#include <cstddef>
#include <string>
#include <string_view>

namespace addin::host::os {

std::size_t PageSize();
// size bytes of pages, readable and writable; throws std::system_error.
void* Map(std::size_t size);
void Protect(void* p, std::size_t size, bool readable, bool writable);
void Unmap(void* p, std::size_t size);

// The library's handle, or null with error set to the loader's message.
// Paths are UTF-8; a relative path is taken from the current folder.
void* OpenLibrary(const std::string& path, std::string& error);
void* FindSymbol(void* handle, const char* name);
void CloseLibrary(void* handle);

// The variable's value in UTF-8; "" if it is not set.
std::string EnvironmentValue(const std::string& name);

// How the system names shared libraries and writes lists of folders.
struct Naming {
  char listSeparator;                 // between the folders of a list variable
  std::string_view folderSeparators;  // any of them makes a name a path
  std::string_view modulePrefix;      // NAME's library is prefix NAME suffix
  std::string_view moduleSuffix;
};
extern const Naming kNaming;

}  // namespace addin::host::os

#endif  // ADDIN_HOST_OS_H
