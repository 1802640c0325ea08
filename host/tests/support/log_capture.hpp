#pragma once
// Records every event emitted while it is installed (any level, any target).
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "logging/logging.hpp"

namespace lumenook_desktop_lib::testing {

struct CapturedEvent {
    logging::Level level;
    std::string target;
    std::string message;
    logging::Fields fields;

    std::string field(const std::string& name) const {
        for (const auto& f : fields) {
            if (f.name == name) return f.value;
        }
        return "<absent>";
    }
};

class LogCapture final : public logging::Sink {
public:
    static std::shared_ptr<LogCapture> install() {
        auto capture = std::make_shared<LogCapture>();
        logging::set_sink(capture);
        return capture;
    }
    ~LogCapture() override = default;

    bool enabled(logging::Level, std::string_view) const override { return true; }
    void emit(logging::Level level, std::string_view target, std::string_view message,
              const logging::Fields& fields) override {
        {
            std::lock_guard lock(mu_);
            events_.push_back({level, std::string(target), std::string(message), fields});
        }
        cv_.notify_all();
    }

    std::vector<CapturedEvent> events() const {
        std::lock_guard lock(mu_);
        return events_;
    }
    std::vector<CapturedEvent> matching(const std::function<bool(const CapturedEvent&)>& pred) const {
        std::vector<CapturedEvent> out;
        for (auto& e : events()) {
            if (pred(e)) out.push_back(e);
        }
        return out;
    }
    std::vector<CapturedEvent> with_message(const std::string& message) const {
        return matching([&](const CapturedEvent& e) { return e.message == message; });
    }
    // Waits (real time, bounded) for an event the predicate accepts; test synchronisation only.
    bool wait_for(const std::function<bool(const CapturedEvent&)>& pred,
                  std::chrono::milliseconds bound = std::chrono::seconds(10)) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, bound, [&] {
            for (const auto& e : events_) {
                if (pred(e)) return true;
            }
            return false;
        });
    }

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<CapturedEvent> events_;
};

}  // namespace lumenook_desktop_lib::testing
