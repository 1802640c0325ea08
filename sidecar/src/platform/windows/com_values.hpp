#pragma once
// The COM plumbing under the UI Automation backend: owned references, BSTRs and VARIANTs that free
// themselves on every path, the seam's property values to and from VARIANTs, condition flags, and a
// failed HRESULT raised as the seam's ComError. Pure pieces: nothing here needs the automation object.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/uia.hpp"

// After the seam's header: the platform's macros take the seam's constant names from here on.
#include <windows.h>
#include <oleauto.h>

#include <uiautomationclient.h>

#include <common/com_ref.hpp>

namespace platform::windows {

using lumenook::common::ComRef;

// A BSTR owned by the holder: one the caller makes from UTF-8, or one a call answers through `put()`.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::string_view utf8);
    Bstr(Bstr&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
    Bstr& operator=(Bstr&& other) noexcept;
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr();

    BSTR* put();
    BSTR get() const { return text_; }
    // Hands the BSTR to a new owner (a VARIANT), which frees it from then on.
    BSTR release() { return std::exchange(text_, nullptr); }
    // The text as UTF-8; a null BSTR is the empty text, as COM counts it.
    std::string utf8() const;

private:
    BSTR text_ = nullptr;
};

// A VARIANT cleared with the holder (its BSTR, array or interface freed with it).
class ScopedVariant {
public:
    ScopedVariant() { VariantInit(&value_); }
    ScopedVariant(ScopedVariant&& other) noexcept;
    ScopedVariant& operator=(ScopedVariant&&) = delete;
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;
    ~ScopedVariant() { VariantClear(&value_); }

    VARIANT* put() {
        VariantClear(&value_);
        return &value_;
    }
    const VARIANT& get() const { return value_; }

private:
    VARIANT value_;
};

// Raises a failed HRESULT as ComError, its message naming the call: "<call> failed: 0x80040201".
// Success codes (S_FALSE included) pass.
void throw_if_failed(HRESULT hr, const char* call);
// ComError(E_INVALIDARG) with `what` as its message: a caller's argument this backend refuses.
[[noreturn]] void throw_invalid_argument(const char* what);

// The calling thread joined to the multithreaded apartment for the rest of its life (joined once per
// thread); ComError(RPC_E_CHANGED_MODE) on a thread that is already in a single-threaded one, whose
// calls on the automation object would break COM's threading rules.
void join_multithreaded_apartment();

// A seam value as the VARIANT UI Automation compares a property with: a flag as VT_BOOL, a whole
// number as VT_I4 (UI Automation's integer properties are 32-bit), a decimal as VT_R8, a text as
// VT_BSTR, a rectangle as the four doubles left, top, width, height. ComError(E_INVALIDARG) for the
// empty value and for a whole number outside 32 bits.
ScopedVariant to_native_variant(const platform::uia::Variant& value);

// A VARIANT a property read answered, as a seam value: VT_EMPTY, VT_NULL and the "not supported"
// object UI Automation answers for a property an element lacks are the empty value; whole numbers of
// every width are integers (an unsigned one beyond 63 bits is the empty value); an array of four doubles is a rectangle (left, top, width, height); any
// other type is the empty value.
platform::uia::Variant from_native_variant(const VARIANT& value);

// The seam's condition flags as UI Automation's: ComError(E_INVALIDARG) for a bit neither flag has,
// and for ignore-case or substring matching on a value that is not a text (UI Automation matches
// those on strings only).
::PropertyConditionFlags native_condition_flags(int flags, const platform::uia::Variant& value);

}  // namespace platform::windows
