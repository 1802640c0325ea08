// Run frames encoded by the Windows Imaging Component, which every supported Windows carries.
#include "platform/jpeg.hpp"

#include <windows.h>
#include <objidl.h>
#include <ocidl.h>
#include <wincodec.h>

#include <cstdint>
#include <vector>

#include "platform/windows/com.hpp"

namespace platform::jpeg {
namespace {

// Releases a COM interface when it leaves scope.
template <typename T>
class Held {
public:
    Held() = default;
    ~Held() {
        if (ptr_) ptr_->Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    T** out() { return &ptr_; }
    T* operator->() const { return ptr_; }
    T* get() const { return ptr_; }

private:
    T* ptr_ = nullptr;
};

// WIC takes blue, green, red in that order.
std::vector<BYTE> bgr_of(const screen_capture::Image& image) {
    std::vector<BYTE> bgr(image.rgb.size());
    for (std::size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
        bgr[i] = image.rgb[i + 2];
        bgr[i + 1] = image.rgb[i + 1];
        bgr[i + 2] = image.rgb[i];
    }
    return bgr;
}

// The JPEG written into `stream`; false at the first call that fails.
bool encode_into(IStream* stream, const screen_capture::Image& image, int quality) {
    Held<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.out()))))
        return false;
    Held<IWICBitmapEncoder> encoder;
    if (FAILED(factory->CreateEncoder(GUID_ContainerFormatJpeg, nullptr, encoder.out()))) return false;
    if (FAILED(encoder->Initialize(stream, WICBitmapEncoderNoCache))) return false;
    Held<IWICBitmapFrameEncode> frame;
    Held<IPropertyBag2> options;
    if (FAILED(encoder->CreateNewFrame(frame.out(), options.out()))) return false;

    wchar_t quality_name[] = L"ImageQuality";
    PROPBAG2 option{};
    option.pstrName = quality_name;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_R4;
    value.fltVal = static_cast<float>(quality) / 100.0f;
    if (FAILED(options->Write(1, &option, &value))) return false;
    if (FAILED(frame->Initialize(options.get()))) return false;

    const auto width = static_cast<UINT>(image.width);
    const auto height = static_cast<UINT>(image.height);
    if (FAILED(frame->SetSize(width, height))) return false;
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    if (FAILED(frame->SetPixelFormat(&format))) return false;
    // The encoder may only offer another format; the pixels here are 24-bit BGR and nothing else.
    if (!IsEqualGUID(format, GUID_WICPixelFormat24bppBGR)) return false;
    auto pixels = bgr_of(image);
    const UINT stride = width * 3;
    if (FAILED(frame->WritePixels(height, stride, static_cast<UINT>(pixels.size()), pixels.data()))) return false;
    if (FAILED(frame->Commit())) return false;
    return SUCCEEDED(encoder->Commit());
}

}  // namespace

std::string encode_rgb(const screen_capture::Image& image, int quality) {
    const windows::ComApartment apartment;
    Held<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.out()))) return {};
    if (!encode_into(stream.get(), image, quality)) return {};

    // The stream's memory may be larger than what was written: its statistics hold the length.
    STATSTG stat{};
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return {};
    HGLOBAL memory = nullptr;
    if (FAILED(GetHGlobalFromStream(stream.get(), &memory))) return {};
    const auto size = static_cast<std::size_t>(stat.cbSize.QuadPart);
    const void* bytes = GlobalLock(memory);
    if (!bytes) return {};
    std::string jpeg(static_cast<const char*>(bytes), size);
    GlobalUnlock(memory);
    return jpeg;
}

}  // namespace platform::jpeg
