#include "platform/jpeg.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace platform::jpeg {
namespace {

struct JpegErrors {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void jpeg_fail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

// Kept free of C++ objects with destructors: a libjpeg failure comes back through longjmp.
bool compress(const screen_capture::Image& image, int quality, unsigned char** out, unsigned long* out_size) {
    jpeg_compress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = jpeg_fail;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, out, out_size);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    // Optimised entropy tables: smaller frames for the same pixels.
    info.optimize_coding = TRUE;
    jpeg_start_compress(&info, TRUE);
    const auto stride = static_cast<std::size_t>(image.width) * 3;
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.rgb.data() + info.next_scanline * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

std::string encode_rgb(const screen_capture::Image& image, int quality) {
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool ok = compress(image, quality, &buffer, &size);
    std::string bytes = ok && buffer ? std::string(reinterpret_cast<const char*>(buffer), size) : std::string();
    std::free(buffer);
    return bytes;
}

}  // namespace platform::jpeg
