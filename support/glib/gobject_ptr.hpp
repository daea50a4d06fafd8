#pragma once

// Owning handles for GLib resources, so every reference taken is released exactly once.

#include <glib-object.h>

#include <memory>
#include <utility>

namespace dovra::glib {

// One strong reference to a GObject. Copying takes another reference.
template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;

  // Takes over a reference the caller owns; a floating reference is sunk first.
  static GObjectPtr adopt(T* object) {
    if (object && g_object_is_floating(object)) g_object_ref_sink(object);
    return GObjectPtr(object);
  }
  // Takes a new reference of its own.
  static GObjectPtr retain(T* object) {
    if (object) g_object_ref_sink(object);
    return GObjectPtr(object);
  }

  GObjectPtr(const GObjectPtr& other) : object_(other.object_) {
    if (object_) g_object_ref(object_);
  }
  GObjectPtr(GObjectPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~GObjectPtr() { reset(); }

  void reset() {
    if (auto* object = std::exchange(object_, nullptr)) g_object_unref(object);
  }
  // Gives the reference to the caller.
  T* release() { return std::exchange(object_, nullptr); }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  explicit GObjectPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

// A reference to a GObject that does not keep it alive: get() gives a strong one, or none
// once the object is gone.
template <class T>
class GWeakPtr {
 public:
  explicit GWeakPtr(T* object = nullptr) { g_weak_ref_init(&ref_, object); }
  ~GWeakPtr() { g_weak_ref_clear(&ref_); }
  GWeakPtr(const GWeakPtr&) = delete;
  GWeakPtr& operator=(const GWeakPtr&) = delete;

  GObjectPtr<T> get() const { return GObjectPtr<T>::adopt(static_cast<T*>(g_weak_ref_get(&ref_))); }

 private:
  mutable GWeakRef ref_;
};

// A deleter calling a C free function, for std::unique_ptr.
template <auto free_function>
struct GFree {
  template <class T>
  void operator()(T* pointer) const {
    free_function(pointer);
  }
};

using GCharPtr = std::unique_ptr<char, GFree<g_free>>;
using GErrorPtr = std::unique_ptr<GError, GFree<g_error_free>>;
using GBytesPtr = std::unique_ptr<GBytes, GFree<g_bytes_unref>>;
using GVariantPtr = std::unique_ptr<GVariant, GFree<g_variant_unref>>;

}  // namespace dovra::glib
