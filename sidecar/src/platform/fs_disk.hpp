#pragma once
// The file-system seam over this machine's disk. Only absolute drive paths ("C:\Clients\…") without
// "." or ".." segments are served: the paths come from Drake Documents' panes, and a path of another
// shape is refused rather than resolved against the working folder. Off Windows there is no Windows
// disk to serve, so every path is refused.
#include "platform/fs.hpp"

namespace platform::fs {

ApiPtr make_disk();

}  // namespace platform::fs
