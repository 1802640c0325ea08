#pragma once
// The host's one shared, in-memory state. Each field is a reference-counted handle to one guarded
// value, so a background task can keep a single field alive on its own. Nothing here is stored on
// disk: every run of the host starts from the initial values.
//
// Guards are held only to copy or write a value, never across a request, except `sidecar_op_lock`,
// which the sidecar start holds for its whole length. Lock order where a routine needs several
// fields: `sidecar_op_lock` first, then `sidecar_slot` (or the sidecar child) for short sections.
//
// Each family adds its own field here, in the record's order, when it builds the value's type.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "drake_documents/allowed_roots.hpp"
#include "drake_documents/ssn_index.hpp"
#include "platform/process.hpp"
#include "state/bulk_progress.hpp"
#include "state/document_drop_window.hpp"
#include "state/run_overlay.hpp"
#include "uuid.hpp"

namespace lumenook_desktop_lib::state {

// A value behind a reader-writer lock.
template <class T>
class Shared {
public:
    Shared() = default;
    explicit Shared(T value) : value_(std::move(value)) {}

    T get() const {
        std::shared_lock lock(mu_);
        return value_;
    }
    // A copy, or none when a writer holds the lock right now (a busy guard counts as empty for
    // main-thread callers that must not wait).
    std::optional<T> try_get() const {
        std::shared_lock lock(mu_, std::try_to_lock);
        if (!lock.owns_lock()) return std::nullopt;
        return value_;
    }
    void set(T value) {
        std::unique_lock lock(mu_);
        value_ = std::move(value);
    }
    template <class F>
    auto read(F&& f) const {
        std::shared_lock lock(mu_);
        return f(static_cast<const T&>(value_));
    }
    template <class F>
    auto write(F&& f) {
        std::unique_lock lock(mu_);
        return f(value_);
    }

private:
    mutable std::shared_mutex mu_;
    T value_{};
};

// A value behind a mutex whose waiters are served in arrival order; the holder may keep it across a
// long operation (the sidecar start holds `sidecar_op_lock` through its health wait).
template <class T>
class FairLocked {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (owner_) owner_->release();
        }
        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

    private:
        friend class FairLocked;
        explicit Guard(FairLocked* owner) : owner_(owner) {}
        FairLocked* owner_;
    };

    FairLocked() = default;
    explicit FairLocked(T value) : value_(std::move(value)) {}

    Guard lock() {
        std::unique_lock lock(mu_);
        const std::uint64_t ticket = next_ticket_++;
        cv_.wait(lock, [&] { return serving_ == ticket; });
        return Guard(this);
    }
    std::optional<Guard> try_lock() {
        std::unique_lock lock(mu_);
        if (serving_ != next_ticket_) return std::nullopt;
        ++next_ticket_;
        return Guard(this);
    }

private:
    void release() {
        {
            std::lock_guard lock(mu_);
            ++serving_;
        }
        cv_.notify_all();
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::uint64_t next_ticket_ = 0;
    std::uint64_t serving_ = 0;
    T value_{};
};

// The sidecar process this host started, as far as the host knows it.
struct SidecarProcessInfo {
    std::optional<std::string> token;
    std::optional<std::string> sidecar_log_path;
    std::optional<std::string> process_log_path;
    std::optional<std::uint32_t> pid;
    std::optional<std::uint16_t> port;
    bool healthy = false;

    friend bool operator==(const SidecarProcessInfo&, const SidecarProcessInfo&) = default;
};

enum class SidecarPhase : std::uint8_t { Stopped = 0, Starting = 1, Ready = 2, Stopping = 3 };

enum class ActiveOperationKind : std::uint8_t { Fill, OpenReturn, Navigate, PrintForm };

// The device's one Drake-operation slot: what runs and the back-end run that carries it.
struct ActiveOperation {
    ActiveOperationKind kind = ActiveOperationKind::Fill;
    Uuid run_id;

    friend bool operator==(const ActiveOperation&, const ActiveOperation&) = default;
};

// The running sidecar's process, behind a blocking mutex held only for short sections (and by the
// kill while it waits for the process to end).
struct SidecarChild {
    std::mutex mu;
    std::unique_ptr<platform::ChildProcess> process;
};

struct AppState {
    std::shared_ptr<Shared<RunOverlayState>> overlay_state = std::make_shared<Shared<RunOverlayState>>();
    // The last bulk-run progress the main window sent; empty: no bulk run.
    std::shared_ptr<Shared<std::optional<BulkRunProgressPayload>>> bulk_progress =
        std::make_shared<Shared<std::optional<BulkRunProgressPayload>>>();
    std::shared_ptr<Shared<SidecarProcessInfo>> sidecar_slot = std::make_shared<Shared<SidecarProcessInfo>>();
    // The run this device is driving on the sidecar.
    std::shared_ptr<Shared<std::optional<Uuid>>> active_run = std::make_shared<Shared<std::optional<Uuid>>>();
    std::shared_ptr<Shared<std::optional<ActiveOperation>>> active_operation =
        std::make_shared<Shared<std::optional<ActiveOperation>>>();
    std::shared_ptr<SidecarChild> sidecar_child = std::make_shared<SidecarChild>();
    std::shared_ptr<FairLocked<SidecarPhase>> sidecar_op_lock =
        std::make_shared<FairLocked<SidecarPhase>>(SidecarPhase::Stopped);
    std::shared_ptr<std::atomic<bool>> sidecar_stop_deferred = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<std::uint32_t>> sidecar_spawn_generation = std::make_shared<std::atomic<std::uint32_t>>(0);
    // The last run status recorded for the run this device accepted.
    std::shared_ptr<Shared<std::optional<nlohmann::ordered_json>>> run_status_cache =
        std::make_shared<Shared<std::optional<nlohmann::ordered_json>>>();
    // A client's match key to the SSN or EIN number its roster record carries, from the last completed
    // cabinet scan (replaced whole by each one); formatted only when read.
    std::shared_ptr<Shared<drake_documents::SsnIndex>> drake_ssn_index =
        std::make_shared<Shared<drake_documents::SsnIndex>>();
    std::shared_ptr<Shared<DocumentDropWindowState>> document_drop_window_state =
        std::make_shared<Shared<DocumentDropWindowState>>();
    // The client of the last QuikPass run started; review mode for the last run opens it.
    std::shared_ptr<Shared<std::optional<OverlayReviewTarget>>> last_run_review_target =
        std::make_shared<Shared<std::optional<OverlayReviewTarget>>>();
    // Generation of the latest show of the run overlay's progress view; the current top-most keeper
    // is the one started with this number.
    std::shared_ptr<std::atomic<std::uint32_t>> overlay_keeper_generation = std::make_shared<std::atomic<std::uint32_t>>(0);
    // The document commands' allowed roots, keyed by tax year and manual roots; emptied by every
    // resolve of the cabinet roots. Held exclusively while roots are resolved and paths tested.
    std::shared_ptr<Shared<drake_documents::DrakeDocumentsCache>> drake_documents_cache =
        std::make_shared<Shared<drake_documents::DrakeDocumentsCache>>();
};

// No local run and no Drake operation: reads `active_run`, then `active_operation`, one after the
// other, never both guards at once.
bool host_is_idle(const AppState& state);

}  // namespace lumenook_desktop_lib::state

namespace lumenook_desktop_lib {
using state::AppState;
}
