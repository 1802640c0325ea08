#pragma once
// Collects the log lines written while it lives, for assertions on messages.
#include <mutex>
#include <string>
#include <vector>

#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::test_support {

class LogCapture {
public:
    LogCapture() {
        id_ = logging::add_capture([this](const logging::LogRecord& r) {
            std::lock_guard lock(mu_);
            records_.push_back(r);
        });
    }
    ~LogCapture() { logging::remove_capture(id_); }

    std::vector<logging::LogRecord> records() const {
        std::lock_guard lock(mu_);
        return records_;
    }
    // Messages at `level` that contain `part`.
    std::vector<std::string> matching(logging::Level level, const std::string& part) const {
        std::vector<std::string> out;
        for (const auto& r : records()) {
            if (r.level == level && r.message.find(part) != std::string::npos) out.push_back(r.message);
        }
        return out;
    }

private:
    mutable std::mutex mu_;
    std::vector<logging::LogRecord> records_;
    int id_ = 0;
};

}  // namespace lumenook_desktop::test_support
