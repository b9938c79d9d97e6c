// guarded_buffer.cpp - GuardedBuffer on mmap/mprotect or VirtualAlloc/VirtualProtect.
#include "addin/host/guarded_buffer.h"

#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace addin::host {

namespace {

#ifdef _WIN32
std::size_t PageSize() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
}
[[noreturn]] void Fail(const char* what) {
  throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}
void* Map(std::size_t size) {
  void* p = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (p == nullptr) Fail("VirtualAlloc");
  return p;
}
void Protect(void* p, std::size_t size, bool readable, bool writable) {
  const DWORD mode = writable ? PAGE_READWRITE : readable ? PAGE_READONLY : PAGE_NOACCESS;
  DWORD old = 0;
  if (VirtualProtect(p, size, mode, &old) == 0) Fail("VirtualProtect");
}
void Unmap(void* p, std::size_t /*size*/) { VirtualFree(p, 0, MEM_RELEASE); }
#else
std::size_t PageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }
[[noreturn]] void Fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}
void* Map(std::size_t size) {
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    Fail("mmap");
  }
  return p;
}
void Protect(void* p, std::size_t size, bool readable, bool writable) {
  const int mode = (readable ? PROT_READ : 0) | (writable ? PROT_WRITE : 0);
  if (mprotect(p, size, mode) != 0) {
    Fail("mprotect");
  }
}
void Unmap(void* p, std::size_t size) { munmap(p, size); }
#endif

}  // namespace

GuardedBuffer::GuardedBuffer(std::size_t size) : size_(size) {
  const std::size_t page = PageSize();
  const std::size_t dataPages = (size + page - 1) / page;
  mappingSize_ = (dataPages + 1) * page;
  mapping_ = Map(mappingSize_);
  char* guard = static_cast<char*>(mapping_) + dataPages * page;
  try {
    Protect(guard, page, false, false);
  } catch (...) {
    Unmap(mapping_, mappingSize_);
    throw;
  }
  data_ = guard - size;
}

GuardedBuffer::~GuardedBuffer() { Release(); }

GuardedBuffer::GuardedBuffer(GuardedBuffer&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mappingSize_(std::exchange(other.mappingSize_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

GuardedBuffer& GuardedBuffer::operator=(GuardedBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    mapping_ = std::exchange(other.mapping_, nullptr);
    mappingSize_ = std::exchange(other.mappingSize_, 0);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void GuardedBuffer::MakeReadOnly() {
  const std::size_t page = PageSize();
  if (mappingSize_ > page) {
    Protect(mapping_, mappingSize_ - page, true, false);
  }
}

void GuardedBuffer::Release() noexcept {
  if (mapping_ != nullptr) {
    Unmap(mapping_, mappingSize_);
  }
  mapping_ = nullptr;
}

}  // namespace addin::host
