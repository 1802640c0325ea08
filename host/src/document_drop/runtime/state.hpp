#pragma once
// The records the Document Drop runtime, supervisor and intake share: where the managed drop folder
// is and how it is created, the runtime record `DocumentDropRuntimeState` with the registrations of
// the supervisor, the presence watcher and the two workers, the context of a running supervisor
// (`SupervisorContext`), the change notices and the error of the ingest passes, and the one text form
// in which drop-folder paths are stored and compared (`normalize_path_separators`).
//
// Ownership: `DocumentDropRuntimeState` is made once at start-up and registered with the application;
// it lives until the process ends. A `SupervisorContext` is made by each supervisor start and shared
// by the supervisor's task, its slot and the intake's blocking jobs; it lives as long as any of them.
//
// Threading: every slot, the paused flag, the password map, the root-group cache and the registry of
// self-generated moves has a lock of its own, held only to read or swap a value, never across a wait,
// a task start or a file-system step, and never two at once (the sync worker slot before the
// maintenance worker slot where both are needed).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include <common/clock.hpp>

#include "app.hpp"
#include "document_drop/db.hpp"
#include "document_drop/events.hpp"
#include "document_drop/persistence/tenant.hpp"
#include "document_drop/runtime/task.hpp"
#include "error.hpp"
#include "platform/file_system.hpp"
#include "platform/fswatch.hpp"

namespace lumenook_desktop_lib::document_drop::runtime {

using persistence::TenantScope;
using platform::FileIdentity;

inline constexpr std::string_view kManagedFolderName = "Lumenook Drop";

// ---- layout ------------------------------------------------------------------------------------

struct DocumentDropLayout {
    std::filesystem::path managed_folder;  // USERPROFILE joined with "Lumenook Drop"
    db::DocumentDropPaths paths;           // the data folders (the staging folder among them)
};

// Absent when the data folders cannot be resolved (LOCALAPPDATA) or USERPROFILE is not set. No file
// access.
std::optional<DocumentDropLayout> resolve_managed_drop_folder();
// The managed folder with its parents, then the data folders; existing folders are no error. The
// system's text on failure.
tl::expected<void, std::string> ensure_document_drop_folders(platform::FileSystem& fs, const DocumentDropLayout& layout);
// The same; Internal "Unable to create Lumenook Drop folder: {}" on failure.
AppResult<void> create_managed_drop_folder(platform::FileSystem& fs, const DocumentDropLayout& layout);

// ---- paths and file identity ---------------------------------------------------------------------

// The one text form of drop-folder paths, compared byte for byte (letter case matters): the path as
// UTF-8 text (what is not valid Unicode becomes U+FFFD) with every "/" written as "\" where "\" is the
// separator. Where "\" is an ordinary name character (here) "/" stays, so a stored path still opens.
// Nothing else changes: no case folding, no resolution of "." or "..", no trailing separator removed.
std::string normalize_path_separators(const std::filesystem::path& path);

// Yes when the path's own metadata can be read (a link is not followed).
bool path_exists(platform::FileSystem& fs, const std::filesystem::path& path);
// The identity of what the path names itself (a link is not followed); none on any failure.
std::optional<FileIdentity> read_file_identity(platform::FileSystem& fs, const std::filesystem::path& path);
// "{volume_serial}:{file_index}", both in plain decimal: the form stored in `source_file_identity`.
std::string file_identity_text(const FileIdentity& identity);
// The stored form read back: two unsigned decimal numbers split at the first ":", each of digits only
// (a single leading "+" allowed) and within 64 bits; none otherwise.
std::optional<FileIdentity> parse_file_identity_text(std::string_view text);

// ---- what keeps files from being taken in -------------------------------------------------------

// Whether the drop folder is there to watch: its own folder (Available), gone (Missing), or something
// else in its place, a link to another folder among them (Replaced).
enum class DropFolderState { Available, Missing, Replaced };
DropFolderState drop_folder_state(platform::FileSystem& fs, const std::filesystem::path& folder);

// Why the intake left a file (or a folder with everything in it) out, as the window tells the preparer.
enum class SkipReason { InvalidName, TooDeep, HiddenName };
// "invalid_name", "too_deep", "hidden_name".
std::string_view skip_reason_word(SkipReason reason);

struct SkippedEntry {
    std::string path;  // below the drop folder, as text ("/" between its components)
    SkipReason reason = SkipReason::InvalidName;
    friend bool operator==(const SkippedEntry&, const SkippedEntry&) = default;
};
// What the window lists at most; the rest is only counted.
inline constexpr std::size_t kMaxSkippedEntries = 50;

struct SkippedEntries {
    std::vector<SkippedEntry> entries;  // in the order met, at most kMaxSkippedEntries
    std::size_t total = 0;              // all that were left out
    void add(SkippedEntry entry) {
        ++total;
        if (entries.size() < kMaxSkippedEntries) entries.push_back(std::move(entry));
    }
    friend bool operator==(const SkippedEntries&, const SkippedEntries&) = default;
};

// The running supervisor's account of what stands in the way; the tray and the window show it.
struct IntakeConditions {
    bool folder_unavailable = false;  // the drop folder is missing or replaced: nothing is taken in
    bool disk_full = false;           // the last pass could not write its copies or rows for lack of space
    SkippedEntries skipped;           // what the last full scan left out
    friend bool operator==(const IntakeConditions&, const IntakeConditions&) = default;
};

// Milliseconds since 1970-01-01 UTC on `clock`'s wall time; 0 before 1970.
std::uint64_t now_millis(const lumenook::common::Clock& clock);

// A new shared flag, false, between a folder watcher's callback and its task.
std::shared_ptr<std::atomic<bool>> new_rescan_flag();

// ---- what the ingest passes answer ---------------------------------------------------------------

struct BatchChangeNotice {
    enum class Kind { Updated, AttentionRequired };
    Kind kind = Kind::Updated;
    BatchUpdateReason reason = BatchUpdateReason::FileStateChanged;  // Updated only
    Uuid local_batch_id;
    std::int64_t revision = 0;  // the batch revision after the change

    static BatchChangeNotice updated(BatchUpdateReason reason, const Uuid& batch, std::int64_t revision) {
        return {Kind::Updated, reason, batch, revision};
    }
    static BatchChangeNotice attention_required(const Uuid& batch, std::int64_t revision) {
        return {Kind::AttentionRequired, BatchUpdateReason::AttentionRequired, batch, revision};
    }
    friend bool operator==(const BatchChangeNotice&, const BatchChangeNotice&) = default;
};
using Notices = std::vector<BatchChangeNotice>;

struct IngestError {
    struct Database {
        db::DatabaseError error;
    };
    struct Io {
        std::string message;  // the system's text
    };
    struct RowMissing {};
    struct LockPoisoned {};
    // The drop folder went while the pass worked: nothing it can no longer see is taken as gone.
    struct FolderUnavailable {};
    // A copy could not be written for lack of space.
    struct NoSpace {};
    std::variant<Database, Io, RowMissing, LockPoisoned, FolderUnavailable, NoSpace> value;

    static IngestError database(db::DatabaseError error) { return {Database{std::move(error)}}; }
    // A database step's failure carried as its text ("database I/O error: {}").
    static IngestError database_text(std::string text) { return database(db::DatabaseError::io(std::move(text))); }
    static IngestError io(std::string message) { return {Io{std::move(message)}}; }
    static IngestError row_missing() { return {RowMissing{}}; }
    static IngestError lock_poisoned() { return {LockPoisoned{}}; }
    static IngestError folder_unavailable() { return {FolderUnavailable{}}; }
    static IngestError no_space() { return {NoSpace{}}; }

    // "database error: {}", "io error: {}", "ingest row missing", "lock poisoned", "drop folder
    // unavailable", "no space left on device".
    std::string display() const;
    // A copy or a row that could not be written because the disk (or the database) is full.
    bool out_of_space() const;
};

template <class T>
using IngestResult = tl::expected<T, IngestError>;
using IngestStatus = IngestResult<void>;

// Internal, with the error's display text.
AppError ingest_error_to_app_error(const IngestError& error);

// ---- the supervisor's context --------------------------------------------------------------------

// How long a file must keep one size before it is checked, and how often it is looked at meanwhile.
struct StagingTiming {
    Duration poll_interval = std::chrono::milliseconds(500);
    Duration stability_window = std::chrono::seconds(2);
};

inline constexpr std::uint64_t kRootGroupWindowMs = 5'000;
inline constexpr std::uint64_t kSelfGeneratedRecordLifetimeMs = 120'000;

// The group loose files in the drop folder share while they arrive close together.
struct RootGroupCache {
    std::optional<Uuid> group_id;
    std::optional<std::uint64_t> created_at_ms;
    std::uint64_t window_ms = kRootGroupWindowMs;
};

// One move the host itself makes inside the drop folder, recorded before the move so that the events
// it causes are recognised.
struct SelfGeneratedPathRecord {
    std::optional<FileIdentity> identity;  // the file at the source, read just before the move
    std::string source_text;               // normalized
    std::string destination_text;          // normalized
    std::uint64_t recorded_at = 0;         // milliseconds since 1970
};

struct SupervisorContext {
    DocumentDropLayout layout;
    TenantScope tenant;
    StagingTiming timing;
    db::DocumentDropConnection database;
    std::shared_ptr<platform::FileSystem> fs;
    std::shared_ptr<lumenook::common::Clock> clock;
    Guarded<RootGroupCache> root_group;
    Guarded<std::vector<SelfGeneratedPathRecord>> self_generated_moves;
    // Raised by the supervisor's stop: the intake stops between files and in its waits, so a
    // supervisor that outlives its stop time-out stages nothing more.
    std::stop_source cancel;

    // What the last full scan left out (filled by the scan, read by the supervisor).
    Guarded<SkippedEntries> skipped;

    const std::filesystem::path& drop_folder() const { return layout.managed_folder; }
    const std::filesystem::path& staging_folder() const { return layout.paths.staging_folder; }
    bool cancelled() const { return cancel.stop_requested(); }
};

// ---- the runtime record ----------------------------------------------------------------------------

struct SupervisorSlot {
    std::shared_ptr<SupervisorContext> context;
    std::shared_ptr<Signal> stop;
    std::optional<TaskHandle> task;
};

struct PresenceWatcherSlot {
    std::shared_ptr<Signal> stop;
    std::optional<TaskHandle> task;
};

struct DocumentDropWorkerHooks;  // worker_hooks.hpp
struct PresenceWatcherHooks;     // worker_hooks.hpp

// A background worker's registration: all empty until the worker starts.
struct WorkerSlot {
    std::shared_ptr<Signal> stop;  // raising it ends the worker
    std::shared_ptr<Signal> wake;  // raising it starts the worker's next cycle early
    std::optional<TaskHandle> task;
};

struct DocumentDropRuntimeState {
    // The folder watcher and the files the intake works through; the system's own unless a test gives
    // others.
    DocumentDropRuntimeState(std::shared_ptr<platform::FileSystem> fs, std::shared_ptr<platform::FolderWatcher> watcher)
        : file_system(std::move(fs)), folder_watcher(std::move(watcher)) {}

    Guarded<SupervisorSlot> supervisor_slot;
    Guarded<PresenceWatcherSlot> presence_watcher_slot;
    std::shared_ptr<Guarded<WorkerSlot>> sync_worker_slot = std::make_shared<Guarded<WorkerSlot>>();
    std::shared_ptr<Guarded<WorkerSlot>> maintenance_worker_slot = std::make_shared<Guarded<WorkerSlot>>();
    // The signed-in tenant's monitoring-paused preference, in memory.
    std::shared_ptr<Guarded<bool>> monitoring_paused_flag = std::make_shared<Guarded<bool>>(false);
    // Raised with wake all when monitoring is resumed.
    std::shared_ptr<Signal> monitoring_resumed = std::make_shared<Signal>();
    // What keeps the running supervisor from taking files in; reset by every supervisor start.
    std::shared_ptr<Guarded<IntakeConditions>> intake_conditions = std::make_shared<Guarded<IntakeConditions>>();
    // Passwords the user gave for encrypted PDF documents, by logical document id; memory only.
    std::shared_ptr<Guarded<std::map<Uuid, std::string>>> encrypted_pdf_passwords =
        std::make_shared<Guarded<std::map<Uuid, std::string>>>();

    const std::uint32_t watcher_event_capacity = 256;
    const Duration watcher_quiet_period = std::chrono::milliseconds(300);
    const Duration watcher_max_delay = std::chrono::seconds(2);
    const Duration watcher_rescan_interval = std::chrono::seconds(60);
    const Duration watcher_restart_delay = std::chrono::seconds(2);
    // How soon a pass that failed is tried again (doubling up to the rescan interval), and how often a
    // drop folder that is unavailable is looked for.
    const Duration pass_retry_delay = std::chrono::seconds(2);
    const Duration task_stop_timeout = std::chrono::seconds(5);

    const std::shared_ptr<platform::FileSystem> file_system;
    const std::shared_ptr<platform::FolderWatcher> folder_watcher;

    // Serialises the supervisor's start and stop, so that two overlapping starts run one supervisor.
    std::mutex supervisor_control;

    // What the workers run (worker_hooks.hpp); none: every hook empty. Set before the first worker
    // starts and only read afterwards.
    std::shared_ptr<const DocumentDropWorkerHooks> worker_hooks;
    // How the lifecycles start and stop the presence watcher (worker_hooks.hpp); none: they do not.
    std::shared_ptr<const PresenceWatcherHooks> presence_watcher_hooks;
    // Serialises the worker starts, so that a slot never gets two tasks.
    std::mutex worker_control;
    // The sign-in and sign-out lifecycles, restores and the commands' supervisor starts and stops,
    // one at a time in arrival order (lifecycle.hpp).
    TurnQueue lifecycle_queue;
};

// On the system's files and its recursive watcher.
std::shared_ptr<DocumentDropRuntimeState> make_document_drop_runtime_state();

// The registered record; start-up always registers it (a missing one ends the host).
DocumentDropRuntimeState& runtime_state(AppHandle& app);

// Stores the value; a poisoned lock stores nothing and reports nothing.
void set_monitoring_paused_flag(Guarded<bool>& flag, bool paused);
// The value; false when the lock is poisoned.
bool is_monitoring_paused(Guarded<bool>& flag);

}  // namespace lumenook_desktop_lib::document_drop::runtime
