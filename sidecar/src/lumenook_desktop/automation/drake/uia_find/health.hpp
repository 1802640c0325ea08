#pragma once
// The process's tally of UI Automation lookups: found, absent and unreachable (with the unreachable
// ones that failed at once counted apart), per form and per run. The run worker zeroes it when a run
// starts, takes the form's tally after every form and reads the run's total at the end.
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/uia.hpp"

namespace lumenook_desktop::automation::drake::uia_find {

inline constexpr double INSTANT_SECS = 0.05;
inline constexpr int UNREACHABLE_WARNINGS_PER_FORM = 10;

struct UiaTally {
    int found = 0;
    int absent = 0;
    int unreachable = 0;
    int instant = 0;

    nlohmann::json for_wire() const;
    friend bool operator==(const UiaTally&, const UiaTally&) = default;
};

// Why a lookup went unanswered: the error kind's name and its text.
struct UiaError {
    std::string kind;
    std::string message;
};
UiaError uia_error_from(const platform::uia::ComError& error);

class Health {
public:
    void found();
    void absent();
    // `duration` in seconds; under INSTANT_SECS the failure also counts as instant.
    void unreachable(const std::string& site, const std::string& label, const UiaError& error, double duration);
    // The current form's tally; the next form starts from zero.
    UiaTally take_form();
    UiaTally run_total() const;
    void reset_run();

private:
    mutable std::mutex mu_;
    UiaTally form_;
    UiaTally run_;
};

extern Health HEALTH;

}  // namespace lumenook_desktop::automation::drake::uia_find
