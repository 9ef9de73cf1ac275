// What a scheduled event runs: a move-only `void()` callable kept inline
// (no allocation) when it fits in kInlineSize bytes, which every model's
// event does (an object pointer and a time or two); larger ones go to the
// heap. Built implicitly from any lambda or std::function.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace sim {

class EventFunction {
 public:
  static constexpr std::size_t kInlineSize = 48;

  EventFunction() = default;

  template <typename F, typename T = std::decay_t<F>,
            typename = std::enable_if_t<!std::is_same_v<T, EventFunction> &&
                                        std::is_invocable_r_v<void, T&>>>
  EventFunction(F&& f) {  // NOLINT: implicit, as std::function is
    if constexpr (kFitsInline<T> && std::is_trivially_copyable_v<T>) {
      new (storage_) T(std::forward<F>(f));
      ops_ = &kTrivialOps<T>;
    } else if constexpr (kFitsInline<T>) {
      new (storage_) T(std::forward<F>(f));
      ops_ = &kInlineOps<T>;
    } else {
      *reinterpret_cast<T**>(storage_) = new T(std::forward<F>(f));
      ops_ = &kHeapOps<T>;
    }
  }

  EventFunction(EventFunction&& other) noexcept { MoveFrom(other); }
  EventFunction& operator=(EventFunction&& other) noexcept {
    if (this != &other) {
      Reset();
      MoveFrom(other);
    }
    return *this;
  }
  EventFunction(const EventFunction&) = delete;
  EventFunction& operator=(const EventFunction&) = delete;
  ~EventFunction() { Reset(); }

  explicit operator bool() const { return ops_ != nullptr; }
  // Precondition: not empty.
  void operator()() { ops_->invoke(storage_); }

  void Reset() {
    if (ops_ != nullptr && ops_->destroy != nullptr) ops_->destroy(storage_);
    ops_ = nullptr;
  }

 private:
  struct Ops {
    void (*invoke)(void* storage);
    // Moves the callable from `from` into the raw storage `to` and ends it
    // in `from`; null: a copy of the bytes does (a trivially copyable
    // callable, as most events are: an object pointer and a time).
    void (*relocate)(void* to, void* from);
    // Null: nothing to do.
    void (*destroy)(void* storage);
  };

  template <typename T>
  static constexpr bool kFitsInline =
      sizeof(T) <= kInlineSize &&
      alignof(T) <= alignof(std::max_align_t) && std::is_nothrow_move_constructible_v<T>;

  template <typename T>
  static constexpr Ops kInlineOps = {[](void* s) { (*static_cast<T*>(s))(); },
                                     [](void* to, void* from) {
                                       new (to) T(std::move(*static_cast<T*>(from)));
                                       static_cast<T*>(from)->~T();
                                     },
                                     [](void* s) { static_cast<T*>(s)->~T(); }};

  template <typename T>
  static constexpr Ops kTrivialOps = {[](void* s) { (*static_cast<T*>(s))(); }, nullptr, nullptr};

  template <typename T>
  static constexpr Ops kHeapOps = {
      [](void* s) { (**static_cast<T**>(s))(); },
      [](void* to, void* from) { *static_cast<T**>(to) = *static_cast<T**>(from); },
      [](void* s) { delete *static_cast<T**>(s); }};

  void MoveFrom(EventFunction& other) {
    if (other.ops_ == nullptr) return;
    if (other.ops_->relocate != nullptr) {
      other.ops_->relocate(storage_, other.storage_);
    } else {
      std::memcpy(storage_, other.storage_, kInlineSize);
    }
    ops_ = other.ops_;
    other.ops_ = nullptr;
  }

  alignas(std::max_align_t) unsigned char storage_[kInlineSize];
  const Ops* ops_ = nullptr;
};

}  // namespace sim
