#pragma once
// The host's logging pipeline: every event to the console as its filter allows; events that are not the
// front end's to the host log file as the file filter allows; the front end's events ("frontend") to the
// front-end log file at every level. One line format for all three.
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>

#include <common/clock.hpp>

#include "logging/filter.hpp"
#include "logging/logging.hpp"
#include "logging/writer.hpp"

namespace lumenook_desktop_lib::logging {

// "2025-06-01T08:15:30.123456Z  INFO target: message name=value\n"; with `color`, ANSI codes around
// the level word and the target.
std::string format_line(lumenook::common::SystemTime time, Level level, std::string_view target,
                        std::string_view message, const Fields& fields, bool color = false);

struct PipelineOptions {
    std::shared_ptr<lumenook::common::Clock> clock;
    std::ostream* console = nullptr;  // none: no console destination
    bool console_color = false;
    LevelFilter console_filter = LevelFilter::standard();
    LevelFilter file_filter = LevelFilter::standard();
    std::unique_ptr<LogWriter> host_file;      // none: left out
    std::unique_ptr<LogWriter> frontend_file;  // none: left out
};

class LogPipeline final : public Sink {
public:
    explicit LogPipeline(PipelineOptions options);

    bool enabled(Level level, std::string_view target) const override;
    void emit(Level level, std::string_view target, std::string_view message, const Fields& fields) override;

    const LogWriter* host_file() const { return options_.host_file.get(); }
    const LogWriter* frontend_file() const { return options_.frontend_file.get(); }

private:
    PipelineOptions options_;
    std::mutex console_mu_;
};

// True when NO_COLOR is unset or empty.
bool console_color_from_env();

// Builds the pipeline from the environment (console lines to `console`, none when null; filters from
// the filter variable; both files in host_log_dir()) and installs it as the process-wide sink. The
// returned handle owns the writer threads; keep it for the whole run.
std::shared_ptr<LogPipeline> install_logging(std::shared_ptr<lumenook::common::Clock> clock, std::ostream* console);

}  // namespace lumenook_desktop_lib::logging
