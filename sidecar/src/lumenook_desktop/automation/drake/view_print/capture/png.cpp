#include "lumenook_desktop/automation/drake/view_print/capture/png.hpp"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>
#include <system_error>

#include <zlib.h>

namespace lumenook_desktop::automation::drake::view_print::capture::png {

namespace {
void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void put_chunk(std::string& out, const char (&type)[5], const std::string& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    const auto type_at = out.size();
    out.append(type, 4);
    out += data;
    const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + type_at);
    put_u32(out, static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes, static_cast<uInt>(data.size() + 4))));
}

std::size_t bytes_of(const Canvas& canvas) {
    return static_cast<std::size_t>(canvas.width) * static_cast<std::size_t>(canvas.height) * 3;
}
}  // namespace

Canvas stack_canvases(const std::vector<Canvas>& canvases) {
    Canvas out;
    for (const auto& canvas : canvases) {
        out.width = std::max(out.width, canvas.width);
        out.height += canvas.height;
    }
    out.bgr.assign(bytes_of(out), 0xFF);
    std::size_t row = 0;
    for (const auto& canvas : canvases) {
        const auto row_bytes = static_cast<std::size_t>(canvas.width) * 3;
        for (int y = 0; y < canvas.height; ++y, ++row)
            std::memcpy(out.bgr.data() + row * static_cast<std::size_t>(out.width) * 3,
                        canvas.bgr.data() + static_cast<std::size_t>(y) * row_bytes, row_bytes);
    }
    return out;
}

tl::expected<std::string, std::string> encode_png(const Canvas& canvas) {
    if (canvas.width <= 0 || canvas.height <= 0 || canvas.bgr.size() != bytes_of(canvas))
        return tl::unexpected(std::string("the image is empty"));
    // One filter byte (0, none) before each row, the pixels as red, green, blue.
    const auto row_bytes = static_cast<std::size_t>(canvas.width) * 3;
    std::vector<Bytef> raw((row_bytes + 1) * static_cast<std::size_t>(canvas.height));
    for (int y = 0; y < canvas.height; ++y) {
        Bytef* dst = raw.data() + static_cast<std::size_t>(y) * (row_bytes + 1);
        const std::uint8_t* src = canvas.bgr.data() + static_cast<std::size_t>(y) * row_bytes;
        *dst++ = 0;
        for (std::size_t x = 0; x < row_bytes; x += 3) {
            dst[x] = src[x + 2];
            dst[x + 1] = src[x + 1];
            dst[x + 2] = src[x];
        }
    }
    if (raw.size() > std::numeric_limits<uLong>::max()) return tl::unexpected(std::string("the image is too large"));
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, raw.data(), static_cast<uLong>(raw.size()),
                  COMPRESSION_LEVEL) != Z_OK)
        return tl::unexpected(std::string("compressing the image failed"));
    packed.resize(packed_size);

    std::string header;
    put_u32(header, static_cast<std::uint32_t>(canvas.width));
    put_u32(header, static_cast<std::uint32_t>(canvas.height));
    header += std::string{'\x08', '\x02', '\x00', '\x00', '\x00'};  // depth 8, true colour, no interlace

    std::string out("\x89PNG\r\n\x1a\n", 8);
    put_chunk(out, "IHDR", header);
    put_chunk(out, "IDAT", packed);
    put_chunk(out, "IEND", {});
    return out;
}

tl::expected<void, std::string> write_png(const std::filesystem::path& path, const Canvas& canvas) {
    auto bytes = encode_png(canvas);
    if (!bytes) return tl::unexpected(bytes.error());
    bool written = false;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        written = out && out.write(bytes->data(), static_cast<std::streamsize>(bytes->size())) && out.flush();
    }
    if (written) return {};
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    return tl::unexpected(std::string("the PNG could not be written"));
}

}  // namespace lumenook_desktop::automation::drake::view_print::capture::png
