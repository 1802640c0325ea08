// Run frames through the Windows Imaging Component: the JPEG decodes back to the frame's pixels.
#include "platform/jpeg.hpp"

#include <windows.h>
#include <shlwapi.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/windows/com.hpp"

namespace {

namespace sc = platform::screen_capture;

// Smooth gradients with a sharp-edged block, like a window's face: what a frame mostly holds.
sc::Image test_frame(int width, int height) {
    sc::Image image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            auto* px = image.rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
            const bool block = x >= width / 4 && x < width / 2 && y >= height / 4 && y < height / 2;
            px[0] = block ? 200 : static_cast<std::uint8_t>(x * 255 / (width - 1));
            px[1] = block ? 30 : static_cast<std::uint8_t>(y * 255 / (height - 1));
            px[2] = block ? 40 : 128;
        }
    }
    return image;
}

template <typename T>
void release(T* p) {
    if (p) p->Release();
}

// The JPEG decoded by WIC as top-down RGB, or nothing when it does not decode.
std::optional<sc::Image> decode(const std::string& jpeg) {
    const platform::windows::ComApartment apartment;
    IWICImagingFactory* factory = nullptr;
    IStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICBitmapSource* bgr = nullptr;
    std::optional<sc::Image> image;
    UINT width = 0;
    UINT height = 0;
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   reinterpret_cast<void**>(&factory))) &&
        (stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(jpeg.data()), static_cast<UINT>(jpeg.size()))) &&
        SUCCEEDED(factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder)) &&
        SUCCEEDED(decoder->GetFrame(0, &frame)) &&
        SUCCEEDED(WICConvertBitmapSource(GUID_WICPixelFormat24bppBGR, frame, &bgr)) &&
        SUCCEEDED(bgr->GetSize(&width, &height))) {
        std::vector<BYTE> pixels(static_cast<std::size_t>(width) * height * 3);
        if (SUCCEEDED(bgr->CopyPixels(nullptr, width * 3, static_cast<UINT>(pixels.size()), pixels.data()))) {
            image = sc::Image{static_cast<int>(width), static_cast<int>(height), std::vector<std::uint8_t>(pixels.size())};
            for (std::size_t i = 0; i + 2 < pixels.size(); i += 3) {
                image->rgb[i] = pixels[i + 2];
                image->rgb[i + 1] = pixels[i + 1];
                image->rgb[i + 2] = pixels[i];
            }
        }
    }
    release(bgr);
    release(frame);
    release(decoder);
    release(stream);
    release(factory);
    return image;
}

double mean_difference(const sc::Image& a, const sc::Image& b) {
    double sum = 0;
    for (std::size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
    return sum / static_cast<double>(a.rgb.size());
}

// The frame header's marker: baseline (SOF0), not progressive.
bool is_baseline(const std::string& jpeg) { return jpeg.find("\xFF\xC0", 2) != std::string::npos; }

TEST(WicJpeg, DecodesBackToTheFramesPixelsAtEitherQuality) {
    // An odd size: neither side a multiple of the 16-pixel blocks of 4:2:0.
    const auto frame = test_frame(161, 97);
    // Wine's encoder takes no quality option (both give the same bytes there); Windows' does.
    struct Case { int quality; double at_most; };
    for (const auto& c : {Case{95, 2.5}, Case{55, 6.0}}) {
        const auto jpeg = platform::jpeg::encode_rgb(frame, c.quality);
        ASSERT_GT(jpeg.size(), 4u) << c.quality;
        EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
        EXPECT_TRUE(is_baseline(jpeg)) << c.quality;
        const auto decoded = decode(jpeg);
        ASSERT_TRUE(decoded) << c.quality;
        ASSERT_EQ(decoded->width, frame.width);
        ASSERT_EQ(decoded->height, frame.height);
        const double difference = mean_difference(frame, *decoded);
        EXPECT_LE(difference, c.at_most) << c.quality;
        // The block's colour survives (red 200, green 30, blue 40 at its centre).
        const auto* centre = decoded->rgb.data() + (static_cast<std::size_t>(36) * frame.width + 60) * 3;
        EXPECT_NEAR(centre[0], 200, 12);
        EXPECT_NEAR(centre[1], 30, 12);
        EXPECT_NEAR(centre[2], 40, 12);
    }
}

// The encoder joins whatever thread calls it to COM: a worker thread that never touched COM gets a
// frame too.
TEST(WicJpeg, EncodesOnAThreadThatNeverJoinedCom) {
    std::string jpeg;
    std::thread([&] { jpeg = platform::jpeg::encode_rgb(test_frame(32, 16), 55); }).join();
    ASSERT_TRUE(decode(jpeg));
}

}  // namespace
