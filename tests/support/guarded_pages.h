// guarded_pages.h - read-write pages between two no-access pages, so that any
// access past either end faults at once instead of going unnoticed.
#ifndef TESTS_SUPPORT_GUARDED_PAGES_H
#define TESTS_SUPPORT_GUARDED_PAGES_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <stdexcept>

namespace testing_support {

class GuardedPages {
 public:
  explicit GuardedPages(std::size_t pages)
      : pageSize_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))), size_((pages + 2) * pageSize_) {
    void* map = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) throw std::runtime_error("mmap failed");
    map_ = static_cast<char*>(map);
    if (mprotect(begin(), pages * pageSize_, PROT_READ | PROT_WRITE) != 0) {
      munmap(map_, size_);
      throw std::runtime_error("mprotect failed");
    }
  }
  ~GuardedPages() { munmap(map_, size_); }
  GuardedPages(const GuardedPages&) = delete;
  GuardedPages& operator=(const GuardedPages&) = delete;

  std::size_t pageSize() const { return pageSize_; }
  // The usable bytes: begin() follows a no-access page, end() is one.
  char* begin() const { return map_ + pageSize_; }
  char* end() const { return map_ + size_ - pageSize_; }

 private:
  std::size_t pageSize_;
  std::size_t size_;
  char* map_ = nullptr;
};

}  // namespace testing_support

#endif  // TESTS_SUPPORT_GUARDED_PAGES_H
