#include "platform/windows/com_values.hpp"

#include <cmath>
#include <limits>

#include "platform/windows/com.hpp"
#include "platform/windows/wide_text.hpp"

namespace platform::windows {

namespace uia = platform::uia;

Bstr::Bstr(std::string_view utf8) {
    const std::wstring wide = widen(utf8);
    text_ = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    if (!text_) throw uia::ComError(E_OUTOFMEMORY, "SysAllocStringLen failed");
}

Bstr& Bstr::operator=(Bstr&& other) noexcept {
    if (this != &other) {
        SysFreeString(text_);
        text_ = std::exchange(other.text_, nullptr);
    }
    return *this;
}

Bstr::~Bstr() { SysFreeString(text_); }

BSTR* Bstr::put() {
    SysFreeString(std::exchange(text_, nullptr));
    return &text_;
}

std::string Bstr::utf8() const {
    return text_ ? narrow(std::wstring_view(text_, SysStringLen(text_))) : std::string();
}

ScopedVariant::ScopedVariant(ScopedVariant&& other) noexcept : value_(other.value_) {
    VariantInit(&other.value_);
}

void throw_if_failed(HRESULT hr, const char* call) {
    if (SUCCEEDED(hr)) return;
    throw uia::ComError(static_cast<std::int32_t>(hr),
                        WindowsError{call, static_cast<std::uint32_t>(hr)}.message());
}

void throw_invalid_argument(const char* what) {
    throw uia::ComError(static_cast<std::int32_t>(E_INVALIDARG), what);
}

void join_multithreaded_apartment() {
    thread_local const ComApartment apartment;
    if (!apartment.joined())
        throw uia::ComError(
            static_cast<std::int32_t>(RPC_E_CHANGED_MODE),
            "this thread is in a single-threaded apartment and cannot join the multithreaded one");
}

namespace {

// A SAFEARRAY owned by the holder.
class SafeArray {
public:
    explicit SafeArray(SAFEARRAY* array) : array_(array) {}
    SafeArray(const SafeArray&) = delete;
    SafeArray& operator=(const SafeArray&) = delete;
    ~SafeArray() {
        if (array_) SafeArrayDestroy(array_);
    }
    SAFEARRAY* release() { return std::exchange(array_, nullptr); }

private:
    SAFEARRAY* array_;
};

// The doubles of a one-dimensional VT_R8 array, or nothing when it is not one or cannot be read.
bool read_doubles(SAFEARRAY* array, double* out, LONG wanted) {
    if (!array || SafeArrayGetDim(array) != 1) return false;
    LONG lower = 0;
    LONG upper = -1;
    if (FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)))
        return false;
    if (upper - lower + 1 != wanted) return false;
    for (LONG i = 0; i < wanted; ++i) {
        LONG index = lower + i;
        if (FAILED(SafeArrayGetElement(array, &index, &out[i]))) return false;
    }
    return true;
}

int rounded(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

ScopedVariant to_native_variant(const uia::Variant& value) {
    ScopedVariant out;
    VARIANT* v = out.put();
    if (const auto* flag = std::get_if<bool>(&value)) {
        v->vt = VT_BOOL;
        v->boolVal = *flag ? VARIANT_TRUE : VARIANT_FALSE;
    } else if (const auto* whole = std::get_if<std::int64_t>(&value)) {
        if (*whole < std::numeric_limits<std::int32_t>::min() ||
            *whole > std::numeric_limits<std::int32_t>::max())
            throw_invalid_argument("a whole-number property value outside 32 bits");
        v->vt = VT_I4;
        v->lVal = static_cast<LONG>(*whole);
    } else if (const auto* decimal = std::get_if<double>(&value)) {
        v->vt = VT_R8;
        v->dblVal = *decimal;
    } else if (const auto* text = std::get_if<std::string>(&value)) {
        Bstr owned(*text);
        v->vt = VT_BSTR;
        v->bstrVal = owned.release();
    } else if (const auto* rect = std::get_if<uia::Rect>(&value)) {
        SAFEARRAY* raw = SafeArrayCreateVector(VT_R8, 0, 4);
        if (!raw)
            throw uia::ComError(static_cast<std::int32_t>(E_OUTOFMEMORY), "SafeArrayCreateVector failed");
        SafeArray owned(raw);
        double parts[4] = {static_cast<double>(rect->left), static_cast<double>(rect->top),
                           static_cast<double>(rect->right - rect->left),
                           static_cast<double>(rect->bottom - rect->top)};
        for (LONG i = 0; i < 4; ++i)
            throw_if_failed(SafeArrayPutElement(raw, &i, &parts[i]), "SafeArrayPutElement");
        v->vt = VT_ARRAY | VT_R8;
        v->parray = owned.release();
    } else {
        throw_invalid_argument("an empty property value");
    }
    return out;
}

uia::Variant from_native_variant(const VARIANT& value) {
    switch (value.vt) {
        case VT_BOOL:
            return value.boolVal != VARIANT_FALSE;
        case VT_I1:
            return static_cast<std::int64_t>(value.cVal);
        case VT_UI1:
            return static_cast<std::int64_t>(value.bVal);
        case VT_I2:
            return static_cast<std::int64_t>(value.iVal);
        case VT_UI2:
            return static_cast<std::int64_t>(value.uiVal);
        case VT_I4:
            return static_cast<std::int64_t>(value.lVal);
        case VT_UI4:
            return static_cast<std::int64_t>(value.ulVal);
        case VT_INT:
            return static_cast<std::int64_t>(value.intVal);
        case VT_UINT:
            return static_cast<std::int64_t>(value.uintVal);
        case VT_I8:
            return static_cast<std::int64_t>(value.llVal);
        case VT_UI8:
            if (value.ullVal > static_cast<ULONGLONG>(std::numeric_limits<std::int64_t>::max()))
                return std::monostate{};
            return static_cast<std::int64_t>(value.ullVal);
        case VT_R4:
            return static_cast<double>(value.fltVal);
        case VT_R8:
            return value.dblVal;
        case VT_BSTR:
            return value.bstrVal ? narrow(std::wstring_view(value.bstrVal, SysStringLen(value.bstrVal)))
                                 : std::string();
        case VT_ARRAY | VT_R8: {
            double parts[4];
            if (!read_doubles(value.parray, parts, 4)) return std::monostate{};
            return uia::Rect{rounded(parts[0]), rounded(parts[1]), rounded(parts[0] + parts[2]),
                             rounded(parts[1] + parts[3])};
        }
        default:
            return std::monostate{};
    }
}

::PropertyConditionFlags native_condition_flags(int flags, const uia::Variant& value) {
    constexpr int known = uia::PropertyConditionFlags_IgnoreCase | uia::PropertyConditionFlags_MatchSubstring;
    if (flags & ~known) throw_invalid_argument("unknown property condition flags");
    if (flags != uia::PropertyConditionFlags_None && !std::holds_alternative<std::string>(value))
        throw_invalid_argument("ignore-case and substring matching apply to texts only");
    // The seam's numbers are the platform's (Wine's definitions name only the first flag).
    static_assert(static_cast<int>(uia::PropertyConditionFlags_IgnoreCase) ==
                  static_cast<int>(::PropertyConditionFlags_IgnoreCase));
    return static_cast<::PropertyConditionFlags>(flags);
}

}  // namespace platform::windows
