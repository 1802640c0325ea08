// The Windows build's image reader for the tests (png_decode.hpp, frame_checks.hpp): the Windows Imaging
// Component reads the file as any program on Windows would see it. Its own translation unit: <windows.h>
// must not meet the seams' headers of the test files, which share its constant names.
#include "frame_checks.hpp"
#include "png_decode.hpp"

#include <utility>

#include "platform/windows/com.hpp"
#include "platform/windows/com_values.hpp"

#include <objidl.h>
#include <wincodec.h>

namespace lumenook_desktop::test_support {
namespace {

using platform::windows::ComRef;

ComRef<IWICImagingFactory> imaging_factory() {
    ComRef<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                factory.put_void())))
        factory.reset();
    return factory;
}

// The first frame of `bytes` read as the `container` format; empty when the bytes are not one.
ComRef<IWICBitmapFrameDecode> first_frame(IWICImagingFactory* factory, const std::string& bytes, const GUID& container) {
    ComRef<IWICBitmapFrameDecode> frame;
    if (bytes.empty() || bytes.size() > MAXDWORD) return frame;
    ComRef<IWICStream> stream;
    if (FAILED(factory->CreateStream(stream.put()))) return frame;
    // WIC reads the buffer in place and never writes it.
    auto* data = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
    if (FAILED(stream->InitializeFromMemory(data, static_cast<DWORD>(bytes.size())))) return frame;
    ComRef<IWICBitmapDecoder> decoder;
    if (FAILED(factory->CreateDecoder(container, nullptr, decoder.put()))) return frame;
    if (FAILED(decoder->Initialize(stream.get(), WICDecodeMetadataCacheOnDemand))) return frame;
    if (FAILED(decoder->GetFrame(0, frame.put()))) frame.reset();
    return frame;
}

DecodedPng rgb_of(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame) {
    ComRef<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(converter.put()))) return {};
    if (FAILED(converter->Initialize(frame, GUID_WICPixelFormat24bppBGR, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)))
        return {};
    UINT width = 0;
    UINT height = 0;
    if (FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0) return {};
    const UINT stride = width * 3;
    DecodedPng out{static_cast<int>(width), static_cast<int>(height), {}};
    out.rgb.resize(static_cast<std::size_t>(stride) * height);
    if (FAILED(converter->CopyPixels(nullptr, stride, static_cast<UINT>(out.rgb.size()), out.rgb.data()))) return {};
    // WIC gives blue, green, red; the contract is red, green, blue.
    for (std::size_t i = 0; i + 2 < out.rgb.size(); i += 3) std::swap(out.rgb[i], out.rgb[i + 2]);
    return out;
}

}  // namespace

DecodedPng decode_png_bytes(const std::string& bytes) {
    const platform::windows::ComApartment apartment;
    const auto factory = imaging_factory();
    if (!factory) return {};
    const auto frame = first_frame(factory.get(), bytes, GUID_ContainerFormatPng);
    if (!frame) return {};
    return rgb_of(factory.get(), frame.get());
}

std::pair<int, int> jpeg_size(const std::string& bytes) {
    const platform::windows::ComApartment apartment;
    const auto factory = imaging_factory();
    if (!factory) return {0, 0};
    const auto frame = first_frame(factory.get(), bytes, GUID_ContainerFormatJpeg);
    UINT width = 0;
    UINT height = 0;
    if (!frame || FAILED(frame->GetSize(&width, &height))) return {0, 0};
    return {static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace lumenook_desktop::test_support
