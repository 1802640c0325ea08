#pragma once
// A PNG file read back by a standard reader, as any would see it: width, height and the pixels as red,
// green, blue rows from top to bottom. Empty (0 x 0) when the reader refuses the file. The reader is
// libpng, and on Windows the Windows Imaging Component (image_decode_wic.cpp), the platform's own.
#ifndef _WIN32
#include <png.h>
#endif

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace lumenook_desktop::test_support {

struct DecodedPng {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb{};
    // 0xRRGGBB at (x, y).
    std::uint32_t at(int x, int y) const {
        const auto* p = &rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3];
        return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    }
};

#ifdef _WIN32
DecodedPng decode_png_bytes(const std::string& bytes);
#else
inline DecodedPng decode_png_bytes(const std::string& bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
    image.format = PNG_FORMAT_RGB;
    DecodedPng out{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    return out;
}
#endif

inline DecodedPng decode_png_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return decode_png_bytes(bytes);
}

}  // namespace lumenook_desktop::test_support
