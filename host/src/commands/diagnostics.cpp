#include "commands/diagnostics.hpp"

#include <chrono>
#include <mutex>
#include <set>

#include <common/base64.hpp>
#include <common/text.hpp>
#include <fmt/format.h>
#include <png.h>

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

void spawn_webview_mount_watchdog(AppHandle& app, std::string label) {
    {
        auto& set = mounted_webview_labels();
        std::lock_guard lock(set.mu);
        set.labels.erase(label);
    }
    // A thread of its own for the 15-s wait: on a pool worker, the watchdogs of main and the overlay
    // would hold a two-core machine's whole pool, and every command behind them, until they ended.
    auto& runtime = app.runtime();
    runtime.spawn_long_lived([clock = runtime.clock_ptr(), label = std::move(label)](std::stop_token stop) {
        webview_mount_watchdog(*clock, label, "index.html", stop);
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

tl::expected<std::string, std::string> capture_app_screenshot(platform::ScreenCapture& capture) {
    auto monitors = capture.enumerate_monitors();
    if (!monitors) return tl::unexpected(monitors.error());
    if (monitors->empty()) return tl::unexpected(std::string("No monitor available for screenshot"));
    auto image = capture.capture(monitors->front().rect);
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
        [](CommandContext&, std::string label) -> CommandResult {
            webview_mounted(label);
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
