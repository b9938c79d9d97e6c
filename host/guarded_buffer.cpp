// guarded_buffer.cpp - GuardedBuffer on the system's pages (os.h).
#include "addin/host/guarded_buffer.h"

#include <system_error>
#include <utility>

#include "os.h"

namespace addin::host {

using os::Map;
using os::PageSize;
using os::Protect;
using os::Unmap;

GuardedBuffer::GuardedBuffer(std::size_t size) : size_(size) {
  const std::size_t page = PageSize();
  // Rounds up to whole pages, and one more page becomes the guard: with 4096-byte pages, size 5000
  // gives 2 data pages and an 8192-byte offset for the guard.
  const std::size_t dataPages = (size + page - 1) / page;
  mappingSize_ = (dataPages + 1) * page;
  mapping_ = Map(mappingSize_);
  char* guard = static_cast<char*>(mapping_) + dataPages * page;
  try {
    Protect(guard, page, false, false);
  } catch (...) {
    // Without this, a failed Protect would leave the mapping unowned, since the destructor does
    // not run for a constructor that throws.
    Unmap(mapping_, mappingSize_);
    throw;
  }
  // Puts the buffer's last byte right before the guard, so data starts part-way into the first
  // page when size is not a page multiple.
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
    // Unmaps this buffer's own pages before it takes over the other's.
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
  // Leaves the guard page alone; for size 0 only the guard page is mapped, so there is nothing to
  // protect.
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
