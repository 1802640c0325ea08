#pragma once
// Drake Tax 2025's returns on the simulated desktop: the returns it holds by SSN with their review
// notes, its Open/Create dialog (a masked SSN box that keeps digits only) with one outcome per scenario, the missing-return
// prompt and the New Return modal of the create path, the prompts a prior-year installation adds, the
// Reminders window that opens with a return, and leaving a return (Exit on the Data Entry toolbar or
// WM_CLOSE to its window, Calculation Results on the way, the required e-file fields prompt when a new
// return's first screen is left).
//
// The book takes over Drake's Open/Create button and the Exit control of every return it opens; a
// return opened through `DrakeTax::open_return` directly is Drake's but not the book's.
// Threading: the desktop's lock guards everything, as for the rest of the model.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <common/clock.hpp>

#include "simulator/drake_tax/drake_tax.hpp"
#include "simulator/drake_tax/review_notes.hpp"

namespace lumenook::simulator::drake_tax {

inline constexpr const char* EIN_NAME_PROMPT_TITLE = "Update Prior Year EIN/Name Index?";
inline constexpr const char* UPDATE_OPTIONS_PROMPT_TITLE = "Drake 2025 - Individual (1040) Update Options";
inline constexpr const char* NEW_RETURN_WINDOW_TITLE = "Drake 2025 - New Return";
inline constexpr const char* FIRST_SCREEN_NAV = "SCREEN_1";

// What Drake does after Open/Create's OK.
enum class OpenOutcome {
    DataEntry,            // the return loads (an unknown SSN: the missing-return prompt instead)
    DataEntryLate,        // it loads `late` after OK
    UpdateOptionsFirst,   // the prior-year Update Options dialog, then Data Entry once answered
    MissingReturnPrompt,  // "does not exist", Yes leads to the New Return modal
    NewReturnDirect,      // the New Return modal without the prompt
    BlockingDialog,       // `dialog` is raised and nothing else happens
    WindowGone,           // Open/Create closes and nothing else shows
    Hang,                 // nothing shows until 40 s later, then Data Entry
};

enum class CalculationResults { None, TopLevel, Child };

struct NewReturnModal {
    bool verification_box = false;      // the SSN/EIN verification box is shown
    bool verification_enabled = true;
    bool middle_initial_box = true;
    bool ok_never_enables = false;
};

struct ReturnBookOptions {
    std::optional<OpenOutcome> outcome{};  // empty: DataEntry for a known SSN, MissingReturnPrompt else
    DialogKind dialog = DialogKind::UnknownModal;
    common::Duration late = std::chrono::seconds(5);
    bool ssn_write_raises = false;          // SetValue on the SSN box raises after the digits landed
    bool open_create_invoke_raises = false; // Invoke raises after the window opened
    bool open_create_hung = false;          // Invoke does nothing
    bool ein_name_prompt = false;           // the prior-year EIN/Name index prompt before Open/Create
    NewReturnModal new_return{};
    CalculationResults calculation_results = CalculationResults::None;
    bool exit_missing = false;              // the Data Entry toolbar has no Exit control
    bool exit_ignored = false;              // neither Exit nor WM_CLOSE leaves the return
    // A new return opens on its first screen; leaving it raises the required-fields prompt, which
    // Cancel answers (after this many Cancels the screen goes; a large number: Drake keeps asking).
    int required_prompt_cancels = 1;
};

class ReturnBook {
public:
    // Drake must be launched (its main window up).
    ReturnBook(DrakeTax& drake, ReturnBookOptions options = {});

    void add_return(const std::string& ssn_digits, const std::string& client_label);
    bool has_return(const std::string& ssn_digits) const;
    // The SSN of the loaded return, or nothing at the client manager.
    std::optional<std::string> loaded_ssn() const;
    // Opens a return as the preparer would by hand; answers the menu.
    NodePtr open_by_hand(const std::string& ssn_digits);
    // Drake's Reminders over the loaded return: the menu cannot be found and Open/Create is disabled
    // until Continue.
    NodePtr show_reminders();
    // The first screen of the loaded return, as a new return opens on it.
    NodePtr open_first_screen();
    // The review notes a return keeps (its NOTE records and Preparer Notepad): every return the book
    // opens has both screens, shows what was seeded or last saved, and opens behind Reminders while
    // `needs_reminders` holds.
    void seed_notes(const std::string& ssn_digits, ReturnNotes notes);
    ReturnNotes notes(const std::string& ssn_digits) const;
    // How many times Open/Create's OK was pressed.
    int open_create_presses() const { return *presses_; }
    ReturnBookOptions& options() { return *options_; }

private:
    struct State;
    std::shared_ptr<State> state_;
    std::shared_ptr<ReturnBookOptions> options_;
    std::shared_ptr<int> presses_;
};

// The EIN/Name index prompt of a Drake (this year's or another year's): a "#32770" of its process,
// answered Remind me (2) or Yes (6).
NodePtr show_ein_name_prompt(DrakeTax& drake);

}  // namespace lumenook::simulator::drake_tax
