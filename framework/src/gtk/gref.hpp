/*
 * Holds one GObject reference and gives it back when the holder is destroyed, reset or assigned
 * over; a move passes the reference on and leaves the source empty.
 */
#pragma once
// An owning reference to a GObject.
#include <glib-object.h>

#include <utility>

namespace fw::gtk {

template <class T>
class GRef {
 public:
  GRef() = default;
  static GRef adopt(T* p) { return GRef(p); }                  // takes over a reference
  // Adds a reference of its own, so the caller keeps theirs; null gives an empty holder.
  static GRef retain(T* p) { return GRef(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }
  GRef(GRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GRef& operator=(GRef&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;
  ~GRef() { reset(); }

  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    if (p_) g_object_unref(p_);
    p_ = nullptr;
  }

 private:
  explicit GRef(T* p) : p_(p) {}
  T* p_ = nullptr;
};

}  // namespace fw::gtk
