// guarded_pages.h - read-write pages between two no-access pages, so that any
// access past either end faults at once instead of going unnoticed.
#ifndef TESTS_SUPPORT_GUARDED_PAGES_H
#define TESTS_SUPPORT_GUARDED_PAGES_H

#include <cstddef>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace testing_support {

// Owns one mapping of pages + 2 pages, all no-access at first, and opens only the middle ones for
// reading and writing; with pages = 3 and 4096-byte pages it maps 20480 bytes and begin()..end()
// spans offsets 4096..16384.
class GuardedPages {
 public:
#ifdef _WIN32
  explicit GuardedPages(std::size_t pages) : pageSize_(PageSize()), size_((pages + 2) * pageSize_) {
    void* map = VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
    if (map == nullptr) throw std::runtime_error("VirtualAlloc failed");
    map_ = static_cast<char*>(map);
    DWORD previous = 0;
    // On failure the mapping is released before throwing, because the destructor never runs for a
    // constructor that throws.
    if (!VirtualProtect(begin(), pages * pageSize_, PAGE_READWRITE, &previous)) {
      VirtualFree(map_, 0, MEM_RELEASE);
      throw std::runtime_error("VirtualProtect failed");
    }
  }
  ~GuardedPages() { VirtualFree(map_, 0, MEM_RELEASE); }
#else
  explicit GuardedPages(std::size_t pages)
      : pageSize_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))), size_((pages + 2) * pageSize_) {
    // PROT_NONE over the whole range is what leaves both guard pages faulting once the middle is
    // opened.
    void* map = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) throw std::runtime_error("mmap failed");
    map_ = static_cast<char*>(map);
    if (mprotect(begin(), pages * pageSize_, PROT_READ | PROT_WRITE) != 0) {
      munmap(map_, size_);
      throw std::runtime_error("mprotect failed");
    }
  }
  ~GuardedPages() { munmap(map_, size_); }
#endif
  // Copying is deleted because two copies would release the same mapping twice.
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;

  std::size_t pageSize() const { return pageSize_; }
  // The usable bytes: begin() follows a no-access page, end() is one.
  char* begin() const { return map_ + pageSize_; }
  // end() is the first byte of the upper guard page, so any write at end() or beyond faults.
  char* end() const { return map_ + size_ - pageSize_; }

 private:
#ifdef _WIN32
  static std::size_t PageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
  }
#endif

  std::size_t pageSize_;
  std::size_t size_;
  char* map_ = nullptr;
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_GUARDED_PAGES_H
