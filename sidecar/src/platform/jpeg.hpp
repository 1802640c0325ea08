#pragma once
// JPEG encoding of a run frame: libjpeg off Windows, the Windows Imaging Component on Windows.
#include <string>

#include "platform/screen_capture.hpp"

namespace platform::jpeg {

// A baseline JPEG of a top-down RGB image at `quality` (1-100), 4:2:0 as both encoders default to;
// empty when the encoder refuses the image. The caller checks the image's size against its pixels.
std::string encode_rgb(const screen_capture::Image& image, int quality);

}  // namespace platform::jpeg
