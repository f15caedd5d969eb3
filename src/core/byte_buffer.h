#pragma once
// A byte vector whose resize leaves the new bytes unset, for buffers that a
// producer (an encoder) writes before anything reads them: one sized for the
// worst case costs time and memory only for the bytes written into it.

#include <memory>
#include <new>
#include <vector>

namespace tarnwick {

template <class T>
class UninitializedAllocator : public std::allocator<T> {
 public:
  using std::allocator<T>::allocator;
  template <class U>
  struct rebind {
    using other = UninitializedAllocator<U>;
  };
  // Value-initialization (what resize asks for) becomes default
  // initialization, which for bytes is none.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    std::construct_at(p, std::forward<Args>(args)...);
  }
};

using ByteBuffer = std::vector<unsigned char, UninitializedAllocator<unsigned char>>;

}  // namespace tarnwick
