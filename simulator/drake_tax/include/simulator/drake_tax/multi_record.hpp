#pragma once
// Screens of the simulated Drake that hold several records, each shown one at a time on a detail
// page, as the placement strategies meet them: the Existing Forms List picker listing the records
// (one row per record, its columns the values of chosen controls, then the "Create New Record" row;
// rows honour SelectionItem, Open opens the selected row), the detail page loaded with a record,
// Drake's record counter "Record N of M", the next-instance control cycling through the records, a
// posted Page Down making a blank record in the same window, and ESC saving the page's in-form tab in
// front back into its record (the record keeps what its other tabs held). Faults per screen: what
// next-instance does after the last record, Page Down doing nothing, picker rows blank for a while
// after the picker shows, opening another row than the one selected, identity controls appearing late
// on a detail page.
//
// A screen is declared after `DrakeTax::open_return` (whose screen list must hold a screen with the
// same `nav_aid`): its menu button then answers with this model.
// Threading: as the desktop; state under the desktop's lock.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <common/clock.hpp>

#include "simulator/drake_tax/drake_tax.hpp"

namespace lumenook::simulator::drake_tax {

inline constexpr const char* CREATE_NEW_RECORD = "Create New Record";
// The Existing Forms List picker's window.
inline constexpr const char* PICKER_AID = "MultiInstanceSelectionWindow_Window";

// AutomationId to the value Drake shows and stores.
using RecordValues = std::map<std::string, std::string>;

enum class AfterLastRecord {
    Nothing,      // the press does nothing
    Reshow,       // the same record is shown again in the same window
    RaisePicker,  // the page closes and the picker comes up with "Create New Record" selected
};

struct MultiRecordModel {
    std::string nav_aid{};              // a screen of the return with this menu button
    std::string picker_name{};          // "Existing Forms List - <picker_name>"
    std::vector<std::string> columns{}; // AutomationIds whose values the picker's columns 1.. show
    std::vector<RecordValues> records{};  // the records Drake holds, in order
    std::string next_instance_aid{};    // empty: the screen has no next-instance control
    // The menu button opens the first record's page instead of the picker (the picker then shows only
    // after the last record, with `AfterLastRecord::RaisePicker`).
    bool button_opens_first_record = false;
    AfterLastRecord after_last = AfterLastRecord::Nothing;
    lumenook::common::Duration picker_after_last{0};
    bool page_down_creates = true;
    lumenook::common::Duration picker_rows_blank_for{0};
    // Opening row `first` of the picker (its last row: "Create New Record") opens record `second`
    // instead, once; a `second` past the records makes a new one.
    std::optional<std::pair<int, int>> opens_wrong_row{};
    // On every detail page these controls appear only this long after the page opens.
    std::vector<std::string> late_controls{};
    lumenook::common::Duration late_by{0};
    // A K-1 screen: its page carries the link control `link_aid`, which raises the picker of the
    // screen `link_opens` (K199) listing the records this K-1 owns. The K-1 stays open behind it, and
    // when a page of `link_opens` closes Drake re-creates the K-1's page under a new handle.
    std::string link_aid{};
    std::string link_opens{};
};

class MultiRecordScreens {
public:
    explicit MultiRecordScreens(DrakeTax& drake);
    // Rewires the screen's menu button; call after open_return.
    void add(MultiRecordModel model);
    // The records as Drake now holds them; for a screen reached through a K-1's link, those of the
    // owner "<K-1 screen>:<record index>".
    std::vector<RecordValues> records(const std::string& nav_aid) const;
    std::vector<RecordValues> owned_records(const std::string& nav_aid, const std::string& owner) const;
    // Shows the screen's picker now (as its button does while it holds records).
    NodePtr show_picker(const std::string& nav_aid, std::optional<int> preselect = std::nullopt);
    // Opens record `index` (zero-based) on its detail page, as the picker's Open does.
    NodePtr open_record(const std::string& nav_aid, int index);

private:
    struct Screen;
    std::shared_ptr<Screen> find(const std::string& nav_aid) const;
    NodePtr open_record(const std::shared_ptr<Screen>& screen, int index);
    void load(const std::shared_ptr<Screen>& screen, const NodePtr& page, int index);
    void store(const std::shared_ptr<Screen>& screen, const Node& page);
    void next_instance(const std::shared_ptr<Screen>& screen, const NodePtr& page);
    void reopen_owner(const std::shared_ptr<Screen>& screen);

    DrakeTax& drake_;
    std::vector<std::shared_ptr<Screen>> screens_;
};

}  // namespace lumenook::simulator::drake_tax
