#pragma once
// Helpers of the screenshot and pause tests: a JPEG's size read from its header, and a bounded wait
// for an effect of a background thread.
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#ifndef _WIN32
#include <cstdio>

#include <jpeglib.h>
#endif

namespace lumenook_desktop::test_support {

// Width and height from a JPEG's header, {0, 0} when it is not one: read by libjpeg, and on Windows by
// the Windows Imaging Component (image_decode_wic.cpp).
#ifdef _WIN32
std::pair<int, int> jpeg_size(const std::string& bytes);
#else
inline std::pair<int, int> jpeg_size(const std::string& bytes) {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::pair<int, int> size{0, 0};
    if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK) size = {int(info.image_width), int(info.image_height)};
    jpeg_destroy_decompress(&info);
    return size;
}
#endif

// Polls (real time, at most about 5 s) until `pred` holds; the assertion on the effect follows.
template <class Pred>
bool eventually(Pred pred) {
    // Generous: a loaded test machine must not turn a slow pass into a failure; success ends it early.
    for (int i = 0; i < 30000 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return pred();
}

}  // namespace lumenook_desktop::test_support
