#include "lumenook_desktop/server/capture.hpp"

#include <chrono>
#include <cmath>
#include <exception>
#include <utility>

#include <fmt/format.h>

#include "lumenook_desktop/automation/drake/connection/constants.hpp"
#include "lumenook_desktop/automation/drake/return_setup/aids.hpp"
#include "lumenook_desktop/server/capture_log.hpp"
#include "lumenook_desktop/server/contracts.hpp"

namespace lumenook_desktop::server::capture {
namespace {

using lumenook::common::Clock;
using lumenook::common::Duration;

Duration seconds(double s) { return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s)); }

std::string short_id(const std::string& id) { return id.substr(0, 8); }

std::string phase_name(const std::optional<std::string>& phase) { return phase.value_or("heartbeat"); }

std::int64_t ms_since(std::chrono::steady_clock::time_point start) {
    return std::llround(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

std::optional<std::string> title_pattern_for(const std::string& platform) {
    if (platform == contracts::PLATFORM_DRAKE_DESKTOP) return std::string(automation::drake::connection::DRAKE_TITLE_PATTERN);
    return std::nullopt;
}

// ---------------------------------------------------------------- FrameUploader

FrameUploader::FrameUploader(std::shared_ptr<client::BackendClient> client,
                             std::shared_ptr<lumenook::common::HttpClient> upload_http, std::shared_ptr<Clock> clock)
    : client_(std::move(client)), upload_http_(std::move(upload_http)), clock_(std::move(clock)) {}

FrameUploader::~FrameUploader() {
    {
        std::lock_guard lock(mu_);
        queue_.clear();
    }
    if (worker_.joinable()) {
        worker_.request_stop();
        worker_.join();
    }
}

void FrameUploader::start() {
    if (worker_.joinable()) return;
    worker_ = std::jthread([this](std::stop_token stop) { work(stop); });
}

bool FrameUploader::enabled() const {
    std::lock_guard lock(mu_);
    return enabled_;
}

bool FrameUploader::heartbeat_refused() const {
    std::lock_guard lock(mu_);
    return heartbeat_refused_;
}

bool FrameUploader::submit(Frame frame) {
    std::lock_guard lock(mu_);
    if (!enabled_) return false;
    if (queue_.size() >= MAX_QUEUED_FRAMES) {
        log().warning("[capture] upload queue full — dropped frame #{} of timestep {}", frame.sequence,
                      short_id(frame.timestep_id));
        return false;
    }
    queue_.push_back(std::move(frame));
    changed_.notify_all();
    return true;
}

void FrameUploader::work(std::stop_token stop) {
    std::unique_lock lock(mu_);
    for (;;) {
        // Waiting for work, not for time: woken by submit and by the stop.
        changed_.wait(lock, stop, [this] { return !queue_.empty(); });
        if (stop.stop_requested()) return;
        Frame frame = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        const bool send_it = enabled_;
        lock.unlock();
        if (send_it) {
            try {
                send(frame);
            } catch (const std::exception& e) {
                log().error("[capture] frame #{} failed unexpectedly: {}", frame.sequence, e.what());
            }
        }
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

void FrameUploader::send(const Frame& frame) {
    if (frame.jpeg.empty()) {
        const std::string timing = fmt::format("captureMs={} encodeMs={} skipped={}", frame.grab_ms, frame.encode_ms,
                                               frame.skip_reason.value_or("unknown"));
        record(frame, false, frame.skip_reason, timing);
        return;
    }
    const auto started = std::chrono::steady_clock::now();
    const auto slot = client_->screenshot_slot({frame.timestep_id, frame.sequence, frame.phase});
    if (!slot) {
        const auto& error = slot.error();
        if (error.kind != client::BackendErrorKind::HttpStatus) {
            log().error("[capture] frame #{} failed unexpectedly: {}", frame.sequence, error.message);
        } else if (error.status == 400 && !frame.phase) {
            log().warning("[capture] backend refused heartbeat frames: {}", error.body.substr(0, 200));
            std::lock_guard lock(mu_);
            heartbeat_refused_ = true;
        } else {
            log().warning("[capture] slot for frame #{} refused: {}", frame.sequence, error.message);
        }
        return;
    }
    if (!slot->enabled || !slot->url || slot->url->empty()) {
        log().info("[capture] screenshots are off for this run — capture stopped");
        std::lock_guard lock(mu_);
        enabled_ = false;
        return;
    }
    lumenook::common::HttpRequest put;
    put.method = "PUT";
    put.url = *slot->url;
    put.headers = {{"Content-Type", slot->content_type.value_or(CONTENT_TYPE)}};
    put.body = frame.jpeg;
    put.timeout = std::chrono::milliseconds(static_cast<long long>(S3_PUT_TIMEOUT_SECONDS * 1000));
    bool uploaded = false;
    const auto answer = upload_http_->send(put);
    if (!answer) {
        log().warning("[capture] PUT for frame #{} threw: {}", frame.sequence, answer.error().message);
    } else if (answer->status < 200 || answer->status >= 300) {
        log().warning("[capture] PUT for frame #{} failed: {}", frame.sequence, answer->status);
    } else {
        uploaded = true;
    }
    const std::string timing = fmt::format("captureMs={} encodeMs={} uploadMs={} bytes={}", frame.grab_ms,
                                           frame.encode_ms, ms_since(started), frame.jpeg.size());
    record(frame, uploaded, uploaded ? std::nullopt : std::optional<std::string>("upload_failed"), timing);
}

void FrameUploader::record(const Frame& frame, bool uploaded, std::optional<std::string> skip_reason,
                           const std::string& timing) {
    contracts::ScreenshotRecordRequest request{frame.timestep_id, frame.sequence, frame.phase,
                                               uploaded,          std::move(skip_reason), frame.captured_at};
    if (auto done = client_->record_screenshot(request); !done) {
        log().warning("[capture] could not record frame #{}: {}", frame.sequence, done.error().message);
    }
    log().info("[Timing] capture {} ts={} seq={} {}", phase_name(frame.phase), short_id(frame.timestep_id),
               frame.sequence, timing);
}

void FrameUploader::close(double timeout_seconds) {
    {
        std::unique_lock lock(mu_);
        const bool drained = clock_->wait_until(lock, changed_, clock_->now() + seconds(timeout_seconds),
                                                [this] { return queue_.empty() && !busy_; });
        if (!drained) {
            log().warning("[capture] {} frame(s) still queued after {:.0f}s — dropping them", queue_.size(),
                          timeout_seconds);
            queue_.clear();
        }
    }
    if (worker_.joinable()) {
        worker_.request_stop();
        worker_.join();
    }
}

// ---------------------------------------------------------------- ScreenshotTimeline

ScreenshotTimeline::ScreenshotTimeline(std::shared_ptr<client::BackendClient> client,
                                       std::shared_ptr<lumenook::common::HttpClient> upload_http,
                                       std::shared_ptr<Clock> clock, ScreenSeams seams,
                                       std::optional<std::uint32_t> process_id, std::string title_pattern,
                                       double heartbeat_seconds, GrabFunction grab)
    : clock_(clock),
      uploader_(std::move(client), std::move(upload_http), clock),
      interval_(heartbeat_seconds),
      grab_(grab ? std::move(grab)
                 : GrabFunction([seams = std::move(seams), process_id, pattern = std::move(title_pattern)] {
                       return grab_screen(seams, process_id, pattern);
                   })),
      deadline_(clock_->now() + seconds(interval_)) {}

ScreenshotTimeline::~ScreenshotTimeline() { stop_heartbeat(); }

void ScreenshotTimeline::stop_heartbeat() {
    {
        std::lock_guard lock(mu_);
        closed_ = true;
        wake_.notify_all();
    }
    if (heartbeat_.joinable()) {
        heartbeat_.request_stop();
        heartbeat_.join();
    }
}

void ScreenshotTimeline::start(const std::string& timestep_id) {
    set_timestep(timestep_id);
    uploader_.start();
    heartbeat_ = std::jthread([this](std::stop_token stop) { heartbeat(stop); });
}

void ScreenshotTimeline::set_timestep(const std::string& timestep_id) {
    std::lock_guard lock(mu_);
    timestep_ = timestep_id;
}

void ScreenshotTimeline::capture(const std::string& phase) {
    try {
        take(phase);
    } catch (const std::exception& e) {
        log().warning("[capture] {} frame failed: {}", phase, e.what());
    } catch (...) {
        log().warning("[capture] {} frame failed", phase);
    }
}

void ScreenshotTimeline::push_deadline_locked() {
    deadline_ = clock_->now() + seconds(interval_);
    moved_ = true;
    wake_.notify_all();
}

bool ScreenshotTimeline::heartbeats_allowed_locked() const {
    return uploader_.enabled() && !uploader_.heartbeat_refused() && heartbeats_ < MAX_HEARTBEAT_FRAMES;
}

void ScreenshotTimeline::take(const std::optional<std::string>& phase) {
    std::lock_guard shutter(shutter_);
    std::string timestep;
    {
        std::lock_guard lock(mu_);
        if (closed_ || !uploader_.enabled()) return;
        if (timestep_.empty()) {
            push_deadline_locked();
            return;
        }
        timestep = timestep_;
    }
    const auto captured_at = clock_->system_now();
    Grab grab = grab_();
    Frame frame;
    {
        std::lock_guard lock(mu_);
        push_deadline_locked();
        if (!phase && grab.jpeg.empty()) {
            log().debug("[capture] heartbeat skipped: {}", grab.skip_reason.value_or("unknown"));
            return;
        }
        frame.sequence = ++sequences_[timestep];
        if (!phase) ++heartbeats_;
    }
    frame.timestep_id = std::move(timestep);
    frame.phase = phase;
    frame.captured_at = captured_at;
    frame.jpeg = std::move(grab.jpeg);
    if (frame.jpeg.empty()) frame.skip_reason = grab.skip_reason.value_or("capture_failed");
    frame.grab_ms = grab.grab_ms;
    frame.encode_ms = grab.encode_ms;
    uploader_.submit(std::move(frame));
}

void ScreenshotTimeline::heartbeat(std::stop_token stop) {
    std::unique_lock lock(mu_);
    while (!closed_ && !stop.stop_requested()) {
        if (clock_->now() < deadline_) {
            moved_ = false;
            const auto deadline = deadline_;
            clock_->wait_until(lock, wake_, deadline, [this] { return moved_ || closed_; }, stop);
            continue;
        }
        if (!heartbeats_allowed_locked()) {
            if (uploader_.enabled()) log().info("[capture] heartbeat budget spent after {} frame(s)", heartbeats_);
            return;
        }
        lock.unlock();
        try {
            take(std::nullopt);
        } catch (const std::exception& e) {
            log().warning("[capture] heartbeat frame failed: {}", e.what());
            std::lock_guard relock(mu_);
            push_deadline_locked();
        }
        lock.lock();
    }
}

void ScreenshotTimeline::close(const std::optional<std::string>& last_phase) {
    {
        std::lock_guard lock(mu_);
        if (closing_ || closed_) return;
        closing_ = true;
    }
    if (last_phase) capture(*last_phase);
    stop_heartbeat();
    uploader_.close(DRAIN_TIMEOUT_SECONDS);
    std::lock_guard lock(mu_);
    log().info("[capture] timeline closed: {} heartbeat frame(s), {} timestep(s)", heartbeats_, sequences_.size());
}

// ---------------------------------------------------------------- RunScreenshots

RunScreenshots::RunScreenshots(ScreenshotSeams seams) : seams_(std::move(seams)) {}

RunScreenshots::~RunScreenshots() { close(std::nullopt); }

void RunScreenshots::start(std::shared_ptr<client::BackendClient> client, const std::string& platform,
                           std::optional<std::uint32_t> process_id, const std::string& timestep_id) {
    const auto pattern = title_pattern_for(platform);
    std::shared_ptr<ScreenshotTimeline> made;
    {
        std::lock_guard lock(mu_);
        if (!pattern || timestep_id.empty() || timeline_ || !client || !seams_.clock || !seams_.upload_http) {
            log().info("[capture] no screenshot timeline (platform={} timestep={})", platform,
                       timestep_id.empty() ? "false" : "true");
            return;
        }
        made = std::make_shared<ScreenshotTimeline>(std::move(client), seams_.upload_http, seams_.clock, seams_.screen,
                                                    process_id, *pattern, seams_.heartbeat_seconds, seams_.grab);
        timeline_ = made;
    }
    made->start(timestep_id);
    made->capture("entry");
}

std::shared_ptr<ScreenshotTimeline> RunScreenshots::timeline() const {
    std::lock_guard lock(mu_);
    return timeline_;
}

void RunScreenshots::set_timestep(const std::string& timestep_id) {
    if (auto tl = timeline()) tl->set_timestep(timestep_id);
}

void RunScreenshots::capture(const std::string& phase) {
    if (auto tl = timeline()) tl->capture(phase);
}

void RunScreenshots::pause() {
    std::shared_ptr<ScreenshotTimeline> tl;
    {
        std::lock_guard lock(mu_);
        if (!timeline_) return;
        paused_ = true;
        tl = timeline_;
    }
    tl->capture("pause");
}

void RunScreenshots::resume() {
    std::shared_ptr<ScreenshotTimeline> tl;
    {
        std::lock_guard lock(mu_);
        if (!timeline_ || !paused_) return;
        paused_ = false;
        tl = timeline_;
    }
    tl->capture("resume");
}

void RunScreenshots::schedule(const std::string& phase) {
    std::lock_guard lock(mu_);
    if (!timeline_) return;
    pending_.emplace_back([tl = timeline_, phase] {
        try {
            tl->capture(phase);
        } catch (...) {
            log().warning("[capture] setup frame failed");
        }
    });
}

void RunScreenshots::on_setup_detail(const std::string& detail) {
    // Return setup's narration that is a frame.
    if (detail == automation::drake::return_setup::DETAIL_LOOKING_UP_CLIENT) schedule("search");
    if (detail == automation::drake::return_setup::DETAIL_CREATING_RETURN) schedule("create");
}

void RunScreenshots::on_stop_requested() { schedule("stop"); }

void RunScreenshots::close(const std::optional<std::string>& last_phase) {
    std::shared_ptr<ScreenshotTimeline> tl;
    std::vector<std::jthread> pending;
    {
        std::lock_guard lock(mu_);
        tl = std::exchange(timeline_, nullptr);
        pending = std::exchange(pending_, {});
    }
    for (auto& thread : pending) thread.join();
    if (tl) tl->close(last_phase);
}

}  // namespace lumenook_desktop::server::capture
