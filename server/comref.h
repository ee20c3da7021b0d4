// Ref: owns one reference to an interface and releases it when it goes.
#pragma once
#include <utility>

#include "errorstore.h"
#include "zelcom.h"

template <class T>
class Ref {
 public:
  Ref() = default;
  ~Ref() { reset(); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // The slot an out parameter fills; whatever was held is released first.
  T** out() {
    reset();
    return &p_;
  }
  void** outVoid() { return reinterpret_cast<void**>(out()); }
  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }

 private:
  T* p_ = nullptr;
};

// Asks from for the interface iid into to; the failure is recorded.
template <class T, class U>
HRESULT QueryRef(U* from, REFIID iid, Ref<T>& to) {
  if (!from) return Recorded(E_POINTER);
  return Recorded(from->QueryInterface(iid, to.outVoid()));
}
