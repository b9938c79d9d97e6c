// guarded_buffer.h - host buffers whose last byte lies right before an
// inaccessible page, so that an add-in that writes or reads past the end
// faults at once instead of corrupting the host's memory.
#ifndef ADDIN_HOST_GUARDED_BUFFER_H
#define ADDIN_HOST_GUARDED_BUFFER_H

#include <cstddef>

namespace addin::host {

class GuardedBuffer {
 public:
  // size bytes, zero-filled, ending at a guard page; size 0 gives a pointer
  // to the guard page itself. Throws std::system_error if memory runs out.
  explicit GuardedBuffer(std::size_t size);
  ~GuardedBuffer();
  GuardedBuffer(GuardedBuffer&& other) noexcept;
  GuardedBuffer& operator=(GuardedBuffer&& other) noexcept;
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  char* data() const { return data_; }
  std::size_t size() const { return size_; }

  // From now on writes fault as well: for arguments an add-in must only read.
  void MakeReadOnly();

 private:
  void Release() noexcept;

  void* mapping_ = nullptr;
  std::size_t mappingSize_ = 0;
  char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace addin::host

#endif  // ADDIN_HOST_GUARDED_BUFFER_H
