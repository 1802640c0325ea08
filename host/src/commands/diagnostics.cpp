#include "commands/diagnostics.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>

#include <common/base64.hpp>
#include <common/text.hpp>
#include <fmt/format.h>
#include <png.h>

#include "after_main_mount.hpp"

namespace lumenook_desktop_lib::commands::diagnostics {
namespace {

using lumenook::common::text::escape_control_characters;

const logging::Logger log{kLogTarget};
const logging::Logger frontend_log{logging::kFrontendTarget};

// The windows whose page has reported its mount since a watchdog was last armed for them.
struct MountedLabels {
    std::mutex mu;
    std::set<std::string, std::less<>> labels;
};

MountedLabels& mounted_webview_labels() {
    static MountedLabels set;
    return set;
}

}  // namespace

logging::Level frontend_level(std::string_view level) {
    if (level == "error") return logging::Level::Error;
    if (level == "warn") return logging::Level::Warn;
    if (level == "debug") return logging::Level::Debug;
    return logging::Level::Info;
}

std::string cap_frontend_text(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return std::string(text);
    std::size_t cut = limit;
    // Back over continuation bytes, so that no character is split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return fmt::format("{} \u2026 [cut: {} bytes in all]", text.substr(0, cut), text.size());
}

// The page's texts are outside input: one call stays one line, no escape sequence reaches a console,
// and the text is cut to its bound before anything else copies it.
void log_frontend(std::string_view level, const std::optional<std::string>& scope, std::string_view message) {
    const std::string_view scope_text = scope ? std::string_view(*scope) : std::string_view("app");
    frontend_log.log(frontend_level(level), {}, "[{}] {}",
                     escape_control_characters(cap_frontend_text(scope_text, kMaxFrontendScopeBytes)),
                     escape_control_characters(cap_frontend_text(message, kMaxFrontendMessageBytes)));
}

void webview_mounted(const std::string& label) {
    frontend_log.debug("webview mounted: {}", escape_control_characters(label));
    auto& set = mounted_webview_labels();
    std::lock_guard lock(set.mu);
    set.labels.insert(label);
}

bool webview_has_mounted(const std::string& label) {
    auto& set = mounted_webview_labels();
    std::lock_guard lock(set.mu);
    return set.labels.count(label) > 0;
}

void spawn_webview_mount_watchdog(AppHandle& app, std::string label, std::function<void()> then) {
    {
        auto& set = mounted_webview_labels();
        std::lock_guard lock(set.mu);
        set.labels.erase(label);
    }
    // A thread of its own for the 15-s wait: on a pool worker, the watchdogs of main and the overlay
    // would hold a two-core machine's whole pool, and every command behind them, until they ended.
    auto& runtime = app.runtime();
    runtime.spawn_long_lived([clock = runtime.clock_ptr(), label = std::move(label),
                              then = std::move(then)](std::stop_token stop) {
        webview_mount_watchdog(*clock, label, "index.html", stop);
        if (then && !stop.stop_requested()) then();
    });
}

void webview_mount_watchdog(lumenook::common::Clock& clock, const std::string& label, const std::string& page,
                            std::stop_token stop) {
    if (!clock.sleep_for(std::chrono::seconds(kMountTimeoutSecs), stop)) return;  // the host is shutting down
    if (webview_has_mounted(label)) return;
    log.warn({{"webview_label", label}, {"webview_url", page}, {"timeout_secs", kMountTimeoutSecs}},
             "webview_mount_watchdog: the window's page never reported its mount; its entry module most likely "
             "failed to load, so the window is stuck on the static splash of its first paint");
}

tl::expected<std::string, std::string> encode_png(const platform::RgbaImage& image) {
    if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
        return tl::unexpected(std::string("image assembly failed: pixel buffer does not match the image size"));
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, image.pixels.data(), 0, nullptr)) {
        std::string message = png.message;
        png_image_free(&png);
        return tl::unexpected(message);
    }
    std::string bytes(size, '\0');
    if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.pixels.data(), 0, nullptr)) {
        std::string message = png.message;
        png_image_free(&png);
        return tl::unexpected(message);
    }
    bytes.resize(size);
    return bytes;
}

tl::expected<platform::RgbaImage, std::string> compose_own_windows(
    const std::vector<platform::Monitor>& monitors, const std::vector<platform::WindowImage>& windows) {
    // Edges as 64-bit numbers: a position near the end of the 32-bit range plus a width stays exact.
    struct Box {
        std::int64_t left, top, right, bottom;
        bool empty() const { return right <= left || bottom <= top; }
    };
    const auto box_of = [](platform::PhysicalPosition at, std::uint32_t width, std::uint32_t height) {
        return Box{at.x, at.y, std::int64_t(at.x) + width, std::int64_t(at.y) + height};
    };
    const auto unite = [](std::optional<Box>& into, const Box& b) {
        if (b.empty()) return;
        if (!into) {
            into = b;
            return;
        }
        into = Box{std::min(into->left, b.left), std::min(into->top, b.top), std::max(into->right, b.right),
                   std::max(into->bottom, b.bottom)};
    };
    std::optional<Box> desktop;
    for (const auto& monitor : monitors)
        unite(desktop, box_of(monitor.rect.position, monitor.rect.size.width, monitor.rect.size.height));
    std::optional<Box> shown;
    for (const auto& window : windows) {
        const auto& image = window.image;
        if (image.pixels.size() != std::size_t(image.width) * image.height * 4)
            return tl::unexpected(
                std::string("image assembly failed: pixel buffer does not match the image size"));
        unite(shown, box_of(window.position, image.width, image.height));
    }
    if (!desktop || !shown) return tl::unexpected(std::string(kNoWindowText));
    // The canvas spans the windows, cut to the monitors' extent: no larger than the desktop however
    // far off screen a window was moved.
    const Box canvas{std::max(desktop->left, shown->left), std::max(desktop->top, shown->top),
                     std::min(desktop->right, shown->right), std::min(desktop->bottom, shown->bottom)};
    if (canvas.empty()) return tl::unexpected(std::string(kNoWindowText));

    platform::RgbaImage out;
    out.width = std::uint32_t(canvas.right - canvas.left);
    out.height = std::uint32_t(canvas.bottom - canvas.top);
    out.pixels.assign(std::size_t(out.width) * out.height * 4, 0);  // transparent where no window is
    for (const auto& window : windows) {
        const auto& image = window.image;
        const Box at = box_of(window.position, image.width, image.height);
        const Box part{std::max(at.left, canvas.left), std::max(at.top, canvas.top),
                       std::min(at.right, canvas.right), std::min(at.bottom, canvas.bottom)};
        if (part.empty()) continue;
        const auto row_bytes = std::size_t(part.right - part.left) * 4;
        for (std::int64_t y = part.top; y < part.bottom; ++y) {
            const auto* from = image.pixels.data() +
                               (std::size_t(y - at.top) * image.width + std::size_t(part.left - at.left)) * 4;
            auto* to = out.pixels.data() +
                       (std::size_t(y - canvas.top) * out.width + std::size_t(part.left - canvas.left)) * 4;
            std::memcpy(to, from, row_bytes);
        }
    }
    return out;
}

tl::expected<std::string, std::string> capture_app_screenshot(platform::ScreenCapture& capture) {
    auto monitors = capture.enumerate_monitors();
    if (!monitors) return tl::unexpected(monitors.error());
    if (monitors->empty()) return tl::unexpected(std::string("No monitor available for screenshot"));
    auto windows = capture.capture_own_windows();
    if (!windows) return tl::unexpected(windows.error());
    auto image = compose_own_windows(*monitors, *windows);
    if (!image) return tl::unexpected(image.error());
    auto png = encode_png(*image);
    if (!png) return tl::unexpected(png.error());
    return lumenook::common::base64_encode(*png);
}

void register_diagnostics_commands(CommandTable& table) {
    table.add(
        "log_frontend", Execution::Sync,
        [](CommandContext&, std::string level, std::optional<std::string> scope, std::string message) -> CommandResult {
            log_frontend(level, scope, message);
            return ok();
        },
        required<std::string>("level"), optional<std::string>("scope"), required<std::string>("message"));

    table.add(
        "webview_mounted", Execution::Sync,
        [](CommandContext& ctx, std::string label) -> CommandResult {
            webview_mounted(label);
            if (label == "main") {
                if (auto held = ctx.app.try_state<AfterMainMount>()) held->open();
            }
            return ok();
        },
        required<std::string>("label"));

    table.add("capture_app_screenshot", Execution::Sync, [](CommandContext& ctx) -> CommandResult {
        auto shot = capture_app_screenshot(ctx.app.desktop().screen_capture());
        if (!shot) return fail_text(shot.error());
        return ok(Json(std::move(*shot)));
    });
}

}  // namespace lumenook_desktop_lib::commands::diagnostics
