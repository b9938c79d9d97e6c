// os.h - what the host needs of the operating system: pages with
// access rights (GuardedBuffer) and shared libraries (SharedObject).
// os.cpp includes unix/os.inc or windows/os.inc. Private to the host.
#ifndef ADDIN_HOST_OS_H
#define ADDIN_HOST_OS_H

#include <cstddef>
#include <string>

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

}  // namespace addin::host::os

#endif  // ADDIN_HOST_OS_H
