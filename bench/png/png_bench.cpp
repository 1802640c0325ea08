// Two Form 1040 pages at 200 % (1700 x 2200 each, stacked): white paper, ruled boxes, text-like runs of
// dark pixels and a shaded header band, as the preview paints them. The capture's own writer (no
// filtering, one zlib stream at level 6) beside libpng at level 6 with its default row filters, both to
// memory. Each reports its file size in the "bytes" counter; run both in one go and compare time and
// size for the ratios.
#include <benchmark/benchmark.h>

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/view_print/capture/png.hpp"

namespace {

namespace png = lumenook_desktop::automation::drake::view_print::capture::png;

png::Canvas form_pages() {
    png::Canvas canvas{1700, 4400, {}};
    canvas.bgr.assign(static_cast<std::size_t>(canvas.width) * canvas.height * 3, 0xFF);
    for (int y = 0; y < canvas.height; ++y) {
        const int page_y = y % 2200;
        for (int x = 0; x < canvas.width; ++x) {
            std::uint8_t* p = &canvas.bgr[(static_cast<std::size_t>(y) * canvas.width + x) * 3];
            const bool header = page_y < 160;
            const bool rule = page_y % 44 == 0 || (x % 425 == 0 && page_y > 160);
            const bool text = page_y % 44 > 12 && page_y % 44 < 30 && ((x * 13 + page_y * 7) % 17) < 6 && (x / 60) % 3 != 2;
            if (rule || text) p[0] = p[1] = p[2] = 24;
            else if (header) {
                p[0] = 235;
                p[1] = 225;
                p[2] = 215;
            }
        }
    }
    return canvas;
}

const png::Canvas& canvas() {
    static const png::Canvas pages = form_pages();
    return pages;
}

void append(png_structp writer, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(writer))->append(reinterpret_cast<const char*>(data), length);
}

// libpng reports errors by longjmp, so the jump target holds no object with a destructor.
bool write_rows(png_structp writer, png_infop info, const png::Canvas& c, png_bytep* rows) {
    if (setjmp(png_jmpbuf(writer))) return false;
    png_set_compression_level(writer, 6);
    png_set_IHDR(writer, info, static_cast<png_uint_32>(c.width), static_cast<png_uint_32>(c.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer, info);
    png_set_bgr(writer);
    png_write_image(writer, rows);
    png_write_end(writer, nullptr);
    return true;
}

std::string libpng_level_6(const png::Canvas& c) {
    std::string out;
    std::vector<png_bytep> rows(static_cast<std::size_t>(c.height));
    for (int y = 0; y < c.height; ++y)
        rows[static_cast<std::size_t>(y)] = const_cast<png_bytep>(&c.bgr[static_cast<std::size_t>(y) * c.width * 3]);
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(writer);
    png_set_write_fn(writer, &out, append, nullptr);
    const bool written = write_rows(writer, info, c, rows.data());
    png_destroy_write_struct(&writer, &info);
    return written ? out : std::string{};
}

void BM_HandWrittenPng(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto encoded = png::encode_png(canvas());
        if (!encoded) state.SkipWithError("encode failed");
        bytes = encoded ? encoded->size() : 0;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_HandWrittenPng)->Unit(benchmark::kMillisecond);

void BM_LibpngLevel6(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto encoded = libpng_level_6(canvas());
        if (encoded.empty()) state.SkipWithError("libpng failed");
        bytes = encoded.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_LibpngLevel6)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
