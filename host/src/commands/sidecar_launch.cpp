#include "commands/sidecar_launch.hpp"

#include <cstdlib>
#include <system_error>

#include "commands/sidecar_log.hpp"
#include "logging/logging.hpp"
#include "logging/paths.hpp"
#include "sidecar_job.hpp"

namespace lumenook_desktop_lib::commands::sidecar {
namespace {

std::string not_bundled_sentence() {
    return fmt::format("Bundled sidecar not found next to the app executable. This installation is missing {} "
                       "\u2014 reinstall from a release build.",
                       kSidecarFileName);
}

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= s.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        const char32_t min[] = {0, 0x80, 0x800, 0x10000};
        if (cp < min[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

std::optional<std::string> unicode_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

// Moves a full capture file aside (replacing the older copy); failures leave things as they are.
void rotate_console_capture(const std::filesystem::path& capture) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(capture, ec);
    if (ec || size <= kConsoleCaptureLimit) return;
    const auto previous = capture.parent_path() / kConsoleCapturePrevious;
    std::filesystem::remove(previous, ec);
    std::filesystem::rename(capture, previous, ec);
}

}  // namespace

std::optional<std::filesystem::path> sidecar_log_file_override() {
    if (auto value = unicode_env("SIDECAR_LOG_FILE")) return std::filesystem::path(*value);
    return std::nullopt;
}

std::optional<std::filesystem::path> default_sidecar_log_path() {
    const auto dir = logging::host_log_dir();
    if (!dir) return std::nullopt;
    return *dir / logging::log_file_name(kSidecarProgramName);
}

std::optional<std::filesystem::path> sidecar_out_log_path(const std::filesystem::path& log_path) {
    if (!log_path.has_parent_path()) return std::nullopt;
    return log_path.parent_path() / kConsoleCaptureName;
}

tl::expected<SpawnedSidecar, std::string> spawn_sidecar_process(platform::ProcessSystem& processes, std::uint16_t port,
                                                                 const std::string& token) {
    const auto path = bundled_sidecar_path(processes);
    std::error_code ec;
    if (!path || !std::filesystem::exists(*path, ec)) return tl::unexpected(not_bundled_sentence());
    log.info("spawn_sidecar_process: using bundled sidecar {}", path->string());
    return spawn_bundled_sidecar(processes, *path, port, token);
}

tl::expected<SpawnedSidecar, std::string> spawn_bundled_sidecar(platform::ProcessSystem& processes,
                                                                 const std::filesystem::path& sidecar_path,
                                                                 std::uint16_t port, const std::string& token) {
    auto log_path = sidecar_log_file_override();
    if (!log_path) log_path = default_sidecar_log_path();
    if (!log_path)
        return tl::unexpected(std::string("Cannot determine packaged sidecar log path \u2014 LOCALAPPDATA is not set"));
    const auto capture_path = sidecar_out_log_path(*log_path);
    const std::string log_level = unicode_env("SIDECAR_LOG_LEVEL").value_or("DEBUG");

    if (log_path->has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(log_path->parent_path(), ec);
        if (ec) return tl::unexpected(fmt::format("Failed to prepare sidecar log directory for {}: {}", log_path->string(), ec.message()));
    }
    log.info("spawn_bundled_sidecar: file logging to {}", log_path->string());
    if (!sidecar_path.has_parent_path())
        return tl::unexpected(fmt::format("Bundled sidecar path has no parent directory: {}", sidecar_path.string()));

    platform::LaunchOptions options{
        .program = sidecar_path,
        .working_folder = sidecar_path.parent_path(),
        .set_environment = {{"SIDECAR_PORT", std::to_string(port)},
                            {"SIDECAR_BIND", "127.0.0.1"},
                            {"SIDECAR_TOKEN", token},
                            {"SIDECAR_LOG_LEVEL", log_level},
                            {"SIDECAR_LOG_FILE", log_path->string()}},
        .remove_environment = {"SIDECAR_FILE_LOGS"},
    };
    if (capture_path) {
        rotate_console_capture(*capture_path);
        options.output_file = *capture_path;  // the seam discards the output when it cannot open the file
    }

    auto created = processes.launch_held(options);
    if (!created) return tl::unexpected(fmt::format("Failed to spawn bundled sidecar {}: {}", sidecar_path.string(), created.error()));
    auto process = std::move(*created);
    if (const auto unbound = process->unbound_reason())
        log.warn("spawn_bundled_sidecar: the sidecar will not end with the host: {}", *unbound);
    // Already bound to the host's life by the seam; the program only starts here, so a file that cannot be run shows up now rather than at creation.
    if (auto resumed = sidecar_job::resume(*process); !resumed)
        return tl::unexpected(fmt::format("Failed to spawn bundled sidecar {}: {}", sidecar_path.string(), resumed.error()));
    return SpawnedSidecar{std::move(process), log_path->string(),
                          capture_path ? std::optional<std::string>(capture_path->string()) : std::nullopt};
}

}  // namespace lumenook_desktop_lib::commands::sidecar
