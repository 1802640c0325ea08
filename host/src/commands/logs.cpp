#include "commands/logs.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>

#include <common/utf8.hpp>
#include <fmt/format.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "platform/windows/win_text.hpp"
#else
#include <sys/stat.h>
#endif

#include "commands/sidecar_launch.hpp"
#include "logging/logging.hpp"
#include "logging/paths.hpp"
#include "state.hpp"

namespace lumenook_desktop_lib::commands::logs {
namespace {

const logging::Logger log{kLogTarget};

constexpr std::string_view kSourceWords[] = {"sidecar", "process", "host", "frontend"};

std::size_t index_of(LogSource source) { return static_cast<std::size_t>(source); }

std::string errno_text(int error) { return std::generic_category().message(error); }

// An open log file, read while its writers keep writing.
class OpenLog {
public:
    OpenLog() = default;
    OpenLog(const OpenLog&) = delete;
    OpenLog& operator=(const OpenLog&) = delete;
    ~OpenLog() {
        if (file_ != nullptr) std::fclose(file_);
    }

    tl::expected<void, std::string> open(const std::filesystem::path& path) {
#ifdef _WIN32
        file_ = _wfopen(path.c_str(), L"rb");
#else
        file_ = std::fopen(path.c_str(), "rb");
#endif
        if (file_ == nullptr) return tl::unexpected(errno_text(errno));
        return {};
    }

    // Size and identity of the open file, from the same handle the bytes come from.
    tl::expected<std::pair<std::uint64_t, FileIdentity>, std::string> stat() const {
#ifdef _WIN32
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_))), &info)) {
            return tl::unexpected(platform::windows::last_call_failed("GetFileInformationByHandle"));
        }
        const std::uint64_t size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        const std::uint64_t index = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
        return std::pair{size, FileIdentity{info.dwVolumeSerialNumber, index}};
#else
        struct stat st{};
        if (::fstat(fileno(file_), &st) != 0) return tl::unexpected(errno_text(errno));
        return std::pair{static_cast<std::uint64_t>(st.st_size),
                         FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)}};
#endif
    }

    tl::expected<void, std::string> seek(std::uint64_t offset) {
#ifdef _WIN32
        const int rc = _fseeki64(file_, static_cast<__int64>(offset), SEEK_SET);
#else
        const int rc = fseeko(file_, static_cast<off_t>(offset), SEEK_SET);
#endif
        if (rc != 0) return tl::unexpected(errno_text(errno));
        return {};
    }

    // Exactly `count` bytes; a file that ends first is a failure.
    tl::expected<std::string, std::string> read_exact(std::size_t count) {
        std::string bytes(count, '\0');
        std::size_t got = 0;
        while (got < count) {
            const std::size_t n = std::fread(bytes.data() + got, 1, count - got, file_);
            got += n;
            if (n != 0) continue;
            if (std::ferror(file_) != 0) {
                if (errno == EINTR) {
                    std::clearerr(file_);
                    continue;
                }
                return tl::unexpected(errno_text(errno));
            }
            return tl::unexpected(std::string("failed to fill whole buffer"));
        }
        return bytes;
    }

private:
    std::FILE* file_ = nullptr;
};

std::string trimmed_lower(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\n\r\f\v");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\n\r\f\v");
    std::string out(text.substr(first, last - first + 1));
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::optional<std::string> recorded_sidecar_log_path(AppHandle& app) {
    return app.state<AppState>().sidecar_slot->read(
        [](const state::SidecarProcessInfo& info) { return info.sidecar_log_path; });
}

std::string path_text(const std::filesystem::path& path) { return lumenook::common::to_utf8_lossy(path.string()); }

Json optional_path(const std::optional<std::filesystem::path>& path) {
    return path ? Json(path_text(*path)) : Json(nullptr);
}

tl::expected<std::optional<std::uint64_t>, std::string> optional_u64(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::optional<std::uint64_t>();
    auto value = ArgDecoder<std::uint64_t>::decode(*it);
    if (!value) return tl::unexpected(value.error());
    return std::optional<std::uint64_t>(*value);
}

}  // namespace

std::string_view log_source_word(LogSource source) { return kSourceWords[index_of(source)]; }

tl::expected<ReadSidecarLogRequest, std::string> ReadSidecarLogRequest::decode_arg(const Json& value) {
    if (!value.is_object()) return tl::unexpected(invalid_type(value, "struct ReadSidecarLogRequest"));
    ReadSidecarLogRequest request;
    const auto source = value.find("source");
    if (source == value.end()) return tl::unexpected(std::string("missing field `source`"));
    if (!source->is_string()) return tl::unexpected(invalid_type(*source, "a log source"));
    const auto word = source->get<std::string>();
    bool known = false;
    for (std::size_t i = 0; i < std::size(kSourceWords); ++i) {
        if (word == kSourceWords[i]) {
            request.source = static_cast<LogSource>(i);
            known = true;
        }
    }
    if (!known) {
        return tl::unexpected(fmt::format(
            "unknown variant `{}`, expected one of `sidecar`, `process`, `host`, `frontend`", word));
    }
    auto cursor = optional_u64(value, "cursor");
    if (!cursor) return tl::unexpected(cursor.error());
    auto max_bytes = optional_u64(value, "maxBytes");
    if (!max_bytes) return tl::unexpected(max_bytes.error());
    request.cursor = *cursor;
    request.max_bytes = *max_bytes;
    return request;
}

Json SidecarLogChunk::to_json() const {
    return Json{{"path", path}, {"exists", exists},   {"cursor", cursor},
                {"text", text}, {"truncated", truncated}, {"rotated", rotated}};
}

std::optional<bool> LogCursorMemory::answered_for_other_file(LogSource source, std::uint64_t cursor,
                                                             FileIdentity current) const {
    std::lock_guard lock(mu_);
    const auto& answered = answered_[index_of(source)];
    // The newest answer of that cursor counts: the same offset may have been answered in two files.
    for (auto it = answered.rbegin(); it != answered.rend(); ++it) {
        if (it->cursor == cursor) return it->file != current;
    }
    return std::nullopt;
}

void LogCursorMemory::remember(LogSource source, std::uint64_t cursor, FileIdentity file) {
    std::lock_guard lock(mu_);
    auto& answered = answered_[index_of(source)];
    answered.push_back(Answered{cursor, file});
    if (answered.size() > kRemembered) answered.pop_front();
}

bool log_viewer_switch_value(std::optional<std::string_view> value) {
    if (!value || !lumenook::common::is_valid_utf8(*value)) return false;
    const auto word = trimmed_lower(*value);
    return word == "1" || word == "on" || word == "yes" || word == "true";
}

bool log_viewer_enabled() {
    const char* value = std::getenv("LUMENOOK_DESKTOP_LOG_VIEWER");
    return log_viewer_switch_value(value ? std::optional<std::string_view>(value) : std::nullopt);
}

std::optional<std::filesystem::path> host_log_file_path(std::string_view name) {
    const auto dir = logging::host_log_dir();
    if (!dir) return std::nullopt;
    return *dir / (std::string(name) + ".log");
}

std::optional<std::filesystem::path> resolve_log_path(LogSource source,
                                                      const std::optional<std::string>& recorded_sidecar_log) {
    switch (source) {
        case LogSource::Sidecar:
        case LogSource::Process: {
            std::optional<std::filesystem::path> base;
            if (recorded_sidecar_log) base = std::filesystem::path(*recorded_sidecar_log);
            if (!base) base = sidecar::sidecar_log_file_override();
            if (!base) base = sidecar::default_sidecar_log_path();
            if (!base) return std::nullopt;
            if (source == LogSource::Sidecar) return base;
            return sidecar::sidecar_out_log_path(*base);
        }
        case LogSource::Host:
            return host_log_file_path(fmt::format("{}-{}", logging::kHostLogName, logging::release_channel()));
        case LogSource::Frontend:
            return host_log_file_path(fmt::format("{}-{}", logging::kFrontendLogName, logging::release_channel()));
    }
    return std::nullopt;
}

std::uint64_t read_limit(std::optional<std::uint64_t> max_bytes) {
    if (!max_bytes) return kDefaultReadBytes;
    return std::min(*max_bytes, kMaxReadBytes);
}

tl::expected<SidecarLogChunk, std::string> read_log_chunk(const std::filesystem::path& path,
                                                          std::optional<std::uint64_t> cursor, std::uint64_t limit,
                                                          LogSource source, LogCursorMemory& memory) {
    const auto shown = path_text(path);
    OpenLog file;
    if (auto opened = file.open(path); !opened) {
        return tl::unexpected(fmt::format("Failed to open log file {}: {}", shown, opened.error()));
    }
    const auto stat = file.stat();
    if (!stat) return tl::unexpected(fmt::format("Failed to stat log file {}: {}", shown, stat.error()));
    const auto [size, identity] = *stat;

    SidecarLogChunk chunk;
    chunk.path = shown;
    chunk.exists = true;
    std::uint64_t start = 0;
    if (cursor) {
        // A cursor answered under another file is stale however large the new file has grown.
        const auto other_file = memory.answered_for_other_file(source, *cursor, identity);
        chunk.rotated = size < *cursor || other_file.value_or(false);
        start = chunk.rotated ? 0 : *cursor;
    } else {
        start = size >= limit ? size - limit : 0;
    }
    if (auto sought = file.seek(start); !sought) {
        return tl::unexpected(fmt::format("Failed to seek log file {}: {}", shown, sought.error()));
    }
    const std::uint64_t remaining = size > start ? size - start : 0;
    chunk.truncated = cursor ? limit < remaining : start > 0;
    auto bytes = file.read_exact(static_cast<std::size_t>(std::min(limit, remaining)));
    if (!bytes) return tl::unexpected(fmt::format("Failed to read log file {}: {}", shown, bytes.error()));
    chunk.cursor = start + bytes->size();
    chunk.text = lumenook::common::to_utf8_lossy(*bytes);
    memory.remember(source, chunk.cursor, identity);
    return chunk;
}

platform::WindowConfig log_viewer_window_config() {
    platform::WindowConfig config;
    config.label = std::string(kLogViewerLabel);
    config.url = "index.html";
    config.title = std::string(kLogViewerTitle);
    config.inner_size = platform::LogicalSize{960, 640};
    config.min_inner_size = platform::LogicalSize{640, 400};
    config.resizable = true;
    config.decorations = true;
    config.visible = true;
    config.focused = true;
    return config;
}

platform::DesktopResult<std::shared_ptr<platform::Window>> ensure_log_viewer_window(platform::Desktop& desktop) {
    if (auto existing = desktop.window(kLogViewerLabel)) return existing;
    auto built = desktop.build_window(log_viewer_window_config());
    if (built) return built;
    // Two callers at once: the other one's window serves both.
    if (auto existing = desktop.window(kLogViewerLabel)) return existing;
    return built;
}

void register_logs_commands(CommandTable& table) {
    table.add(
        "read_sidecar_log_since", Execution::Async,
        [](CommandContext& ctx, ReadSidecarLogRequest request) -> CommandResult {
            const auto limit = read_limit(request.max_bytes);
            const auto path = resolve_log_path(request.source, recorded_sidecar_log_path(ctx.app));
            if (!path) return fail(AppError::internal("Could not resolve sidecar log path"));
            std::error_code ec;
            (void)std::filesystem::status(*path, ec);
            if (ec || !std::filesystem::exists(*path, ec)) {
                SidecarLogChunk missing;
                missing.path = path_text(*path);
                missing.cursor = request.cursor.value_or(0);
                return ok(missing.to_json());
            }
            // Start-up registers the memory; the state lives as long as the handle.
            auto memory = ctx.app.try_state<LogCursorMemory>();
            if (!memory) return fail(AppError::internal("Log read task failed: no cursor memory"));
            auto task = ctx.app.runtime().run_blocking([path = *path, request, limit, memory] {
                return read_log_chunk(path, request.cursor, limit, request.source, *memory);
            });
            tl::expected<SidecarLogChunk, std::string> chunk;
            try {
                chunk = task.get();
            } catch (const std::exception& e) {
                return fail(AppError::internal(fmt::format("Log read task failed: {}", e.what())));
            }
            if (!chunk) return fail(AppError::internal(chunk.error()));
            return ok(chunk->to_json());
        },
        required<ReadSidecarLogRequest>("request"));

    table.add("get_sidecar_log_paths", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        if (!log_viewer_enabled()) return fail(AppError::internal(std::string(kViewerDisabled)));
        const auto recorded = recorded_sidecar_log_path(ctx.app);
        return ok(Json{{"sidecarLogPath", optional_path(resolve_log_path(LogSource::Sidecar, recorded))},
                       {"processLogPath", optional_path(resolve_log_path(LogSource::Process, recorded))}});
    });

    table.add("show_sidecar_log_viewer", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        if (!log_viewer_enabled()) return fail(AppError::internal(std::string(kViewerDisabled)));
        auto window = ensure_log_viewer_window(ctx.app.desktop());
        if (!window) return fail(AppError::internal(window.error().message));
        if (auto shown = (*window)->show(); !shown) return fail(AppError::internal(shown.error().message));
        if (auto focused = (*window)->set_focus(); !focused) return fail(AppError::internal(focused.error().message));
        log.debug("show_sidecar_log_viewer: viewer visible");
        return ok();
    });

    table.add("hide_sidecar_log_viewer", Execution::Async, [](CommandContext& ctx) -> CommandResult {
        if (auto window = ctx.app.desktop().window(kLogViewerLabel)) {
            (void)window->close();
            log.debug("hide_sidecar_log_viewer: viewer closed");
        }
        return ok();
    });
}

}  // namespace lumenook_desktop_lib::commands::logs
