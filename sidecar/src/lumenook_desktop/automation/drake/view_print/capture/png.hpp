#pragma once
// The captured Form 1040 as one PNG file: page canvases stacked top to bottom on white, written as
// an 8-bit true-colour image with no filtering, one zlib stream at level 6, and only the IHDR, IDAT
// and IEND chunks. The file is written whole with a single write, so a failed capture never leaves
// half an image behind.
// Threading: pure functions; any thread.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace lumenook_desktop::automation::drake::view_print::capture::png {

// Three bytes per pixel in blue, green, red order, rows from top to bottom, no padding between rows.
struct Canvas {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgr{};
};

inline constexpr int COMPRESSION_LEVEL = 6;

// The widest canvas's width and the sum of the heights; each canvas at the left edge, one below the
// other in order, white wherever a narrower one leaves room.
Canvas stack_canvases(const std::vector<Canvas>& canvases);
// The PNG file's bytes; an error when the canvas is empty or compression fails.
tl::expected<std::string, std::string> encode_png(const Canvas& canvas);
// Encodes and writes the file in one write; a write that fails removes what it left.
tl::expected<void, std::string> write_png(const std::filesystem::path& path, const Canvas& canvas);

}  // namespace lumenook_desktop::automation::drake::view_print::capture::png
