#include "document_drop/runtime/state.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include <fmt/format.h>

#include "platform/environment.hpp"

namespace lumenook_desktop_lib::document_drop::runtime {

namespace fs = std::filesystem;

std::optional<DocumentDropLayout> resolve_managed_drop_folder() {
    auto paths = db::resolve_document_drop_paths();
    if (!paths) return std::nullopt;
    const auto profile = platform::environment_path("USERPROFILE");
    if (!profile) return std::nullopt;
    return DocumentDropLayout{*profile / std::string(kManagedFolderName), std::move(*paths)};
}

tl::expected<void, std::string> ensure_document_drop_folders(platform::FileSystem& fs, const DocumentDropLayout& layout) {
    if (auto made = fs.create_folders(layout.managed_folder); !made) return tl::unexpected(made.error().description);
    return db::ensure_document_drop_data_dirs(fs, layout.paths);
}

AppResult<void> create_managed_drop_folder(platform::FileSystem& fs, const DocumentDropLayout& layout) {
    if (auto made = ensure_document_drop_folders(fs, layout); !made)
        return tl::unexpected(AppError::internal(fmt::format("Unable to create Lumenook Drop folder: {}", made.error())));
    return {};
}

std::string normalize_path_separators(const fs::path& path) {
    std::string text = platform::path_text(path);
    if constexpr (fs::path::preferred_separator == '\\') std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

bool path_exists(platform::FileSystem& fs, const fs::path& path) {
    return fs.metadata(path, platform::Links::DoNotFollow).has_value();
}

std::optional<FileIdentity> read_file_identity(platform::FileSystem& fs, const fs::path& path) {
    auto identity = fs.identity(path, platform::Links::DoNotFollow);
    if (!identity) return std::nullopt;
    return *identity;
}

std::string file_identity_text(const FileIdentity& identity) {
    return fmt::format("{}:{}", identity.volume_serial, identity.file_index);
}

namespace {

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<FileIdentity> parse_file_identity_text(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    auto volume = parse_unsigned(text.substr(0, colon));
    auto index = parse_unsigned(text.substr(colon + 1));
    if (!volume || !index) return std::nullopt;
    return FileIdentity{*volume, *index};
}

std::uint64_t now_millis(const lumenook::common::Clock& clock) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.system_now().time_since_epoch()).count();
    return ms <= 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::shared_ptr<std::atomic<bool>> new_rescan_flag() { return std::make_shared<std::atomic<bool>>(false); }

std::string IngestError::display() const {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Database>) return fmt::format("database error: {}", v.error.display());
            else if constexpr (std::is_same_v<T, Io>) return fmt::format("io error: {}", v.message);
            else if constexpr (std::is_same_v<T, RowMissing>) return "ingest row missing";
            else if constexpr (std::is_same_v<T, FolderUnavailable>) return "drop folder unavailable";
            else if constexpr (std::is_same_v<T, NoSpace>) return "no space left on device";
            else return "lock poisoned";
        },
        value);
}

bool IngestError::out_of_space() const {
    if (std::holds_alternative<NoSpace>(value)) return true;
    const auto* database = std::get_if<Database>(&value);
    if (!database) return false;
    if (const auto* cause = database->error.cause()) return cause->kind == db::SqliteError::Kind::Library && cause->code == db::kSqliteFull;
    // A store step's failure reaches here as its text; SQLITE_FULL's own words.
    return database->error.display().find("database or disk is full") != std::string::npos;
}

DropFolderState drop_folder_state(platform::FileSystem& fs, const fs::path& folder) {
    auto metadata = fs.metadata(folder, platform::Links::DoNotFollow);
    if (!metadata) return metadata.error().kind == platform::FsErrorKind::NotFound ? DropFolderState::Missing
                                                                                   : DropFolderState::Replaced;
    if (metadata->kind != platform::FileKind::Folder || metadata->reparse_point) return DropFolderState::Replaced;
    return DropFolderState::Available;
}

std::string_view skip_reason_word(SkipReason reason) {
    switch (reason) {
        case SkipReason::InvalidName: return "invalid_name";
        case SkipReason::TooDeep: return "too_deep";
        case SkipReason::HiddenName: break;
    }
    return "hidden_name";
}

AppError ingest_error_to_app_error(const IngestError& error) { return AppError::internal(error.display()); }

std::shared_ptr<DocumentDropRuntimeState> make_document_drop_runtime_state() {
    return std::make_shared<DocumentDropRuntimeState>(platform::make_file_system(),
                                                      platform::make_folder_watcher());
}

DocumentDropRuntimeState& runtime_state(AppHandle& app) { return app.state<DocumentDropRuntimeState>(); }

void set_monitoring_paused_flag(Guarded<bool>& flag, bool paused) {
    if (auto guard = flag.lock()) **guard = paused;
}

bool is_monitoring_paused(Guarded<bool>& flag) {
    auto guard = flag.lock();
    return guard && **guard;
}

}  // namespace lumenook_desktop_lib::document_drop::runtime
