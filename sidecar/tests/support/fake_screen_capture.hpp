#pragma once
// A screen of one monitor of a chosen size: every window lies on it, a grab answers a gradient of the
// requested rectangle, and a grab can be refused as a locked workstation refuses it.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen_capture.hpp"

namespace lumenook_desktop::test_support {

class FakeScreenCapture final : public platform::screen_capture::Api {
public:
    explicit FakeScreenCapture(platform::win32::Rect monitor) : monitor_(monitor) {}

    std::optional<int> SetThreadDpiAwarenessContext(int context) override {
        std::lock_guard lock(mu_);
        dpi_calls_.push_back(context);
        return std::exchange(dpi_context_, context);
    }
    std::optional<platform::win32::Rect> MonitorRectFromWindow(platform::win32::HWND, unsigned) override {
        if (off_monitor) return std::nullopt;
        return monitor_;
    }
    tl::expected<platform::screen_capture::Image, std::string> GrabScreenRect(const platform::win32::Rect& area) override {
        if (refuse) return tl::make_unexpected(std::string("The desktop is locked"));
        platform::screen_capture::Image image{area.width(), area.height(), {}};
        image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                auto* p = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
                p[0] = static_cast<std::uint8_t>(x * 255 / std::max(1, image.width - 1));
                p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, image.height - 1));
                p[2] = 128;
            }
        }
        return image;
    }

    int dpi_context() const {
        std::lock_guard lock(mu_);
        return dpi_context_;
    }
    std::vector<int> dpi_calls() const {
        std::lock_guard lock(mu_);
        return dpi_calls_;
    }

    std::atomic<bool> refuse{false};
    std::atomic<bool> off_monitor{false};

private:
    platform::win32::Rect monitor_;
    mutable std::mutex mu_;
    int dpi_context_ = -1;  // unaware
    std::vector<int> dpi_calls_;
};

}  // namespace lumenook_desktop::test_support
