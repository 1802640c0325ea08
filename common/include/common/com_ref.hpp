#pragma once
// Windows only: one reference to a COM object, released with the holder. Needs only the object's
// AddRef and Release, so it is safe to include before or without <windows.h>.
#include <utility>

namespace lumenook::common {

// One reference to a COM object, released with the holder. `put()` hands an out-parameter slot to a
// call (releasing what was held first), so a reference a call answers is owned from the moment it
// arrives, whatever the code does next.
template <class T>
class ComRef {
public:
    ComRef() = default;
    // Takes over a reference the caller already owns.
    static ComRef adopt(T* pointer) {
        ComRef ref;
        ref.pointer_ = pointer;
        return ref;
    }
    // Adds a reference of its own.
    static ComRef share(T* pointer) {
        if (pointer) pointer->AddRef();
        return adopt(pointer);
    }
    ComRef(ComRef&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComRef& operator=(ComRef&& other) noexcept {
        if (this != &other) {
            reset();
            pointer_ = std::exchange(other.pointer_, nullptr);
        }
        return *this;
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    ~ComRef() { reset(); }

    void reset() {
        if (pointer_) std::exchange(pointer_, nullptr)->Release();
    }
    T** put() {
        reset();
        return &pointer_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    // Hands the reference to a new owner.
    T* detach() { return std::exchange(pointer_, nullptr); }
    T* get() const { return pointer_; }
    T* operator->() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

private:
    T* pointer_ = nullptr;
};

}  // namespace lumenook::common
