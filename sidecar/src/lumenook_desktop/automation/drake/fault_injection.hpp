#pragma once
// The development fault switch: reproduces a dead Data Entry menu reference on a developer's machine,
// so the relink net can be exercised against a real Drake. The adapter passes every read of the menu
// through it. It exists only in builds configured with the LUMENOOK_FAULT_INJECTION CMake option (off
// by default): there it reads its arming file, "logs/fault_injection.json" under the working folder, at
// the start of every form. In every other build it never reads the file and every menu read passes
// unchanged.
//
// The arming file: {"form": "W2", "after_menu_reads": 2, "persist": false}. `form` is compared without
// regard to letter case; `after_menu_reads` (default 0) reads of that form pass first; the next read
// kills the menu reference: it and every later read of the same reference answer an element whose
// every call fails as a dead reference does (ComError UIA_E_ELEMENTNOTAVAILABLE). A relinked menu (a new
// reference) passes, unless `persist` (default false) kills every later read of the form too. A missing
// or unreadable file disarms the switch.
//
//   FaultSwitch faults;                       // disarmed
//   faults.begin_form(form.form_code);        // the adapter, at every form
//   context.menu = [&] { return faults.pass(session->menu()); };
//
// Threading: thread-safe (the menu accessor is also read from the /resume route's scan).
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "lumenook_desktop/automation/drake/element.hpp"

namespace lumenook_desktop::automation::drake::fault_injection {

inline constexpr const char* ARMING_FILE = "logs/fault_injection.json";

// Whether this build carries the switch (configured with LUMENOOK_FAULT_INJECTION).
bool built_in();

struct Arming {
    std::string form;
    int after_menu_reads = 0;
    bool persist = false;
};

// The arming file's content; nothing when it is missing or unreadable (not JSON, no `form` text, a
// negative or non-integer count, a `persist` that is not true or false).
std::optional<Arming> read_arming(const std::filesystem::path& file);

class FaultSwitch {
public:
    // `working_folder` holds logs/; the process's current folder when empty.
    explicit FaultSwitch(std::filesystem::path working_folder = {});

    // At the start of every form: a build with the switch reads the arming file afresh.
    void begin_form(const std::string& form_code);
    // Every read of the Data Entry menu: unchanged unless armed for the current form and due.
    MaybeElement pass(MaybeElement menu);
    bool armed() const;

private:
    const std::filesystem::path working_folder_;
    mutable std::mutex mu_;
    std::optional<Arming> arming_;  // armed for the current form
    std::string form_;
    int reads_ = 0;
    bool fired_ = false;
    platform::uia::ElementPtr killed_;  // the reference killed, compared by identity
};

}  // namespace lumenook_desktop::automation::drake::fault_injection
