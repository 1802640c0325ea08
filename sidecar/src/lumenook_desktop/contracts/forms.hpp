#pragma once
// What the back end hands the Drake layer for one form: the client the return belongs to, the screen
// description (controls by mapping id, record lists, sub-screens, parent screens) and the values to
// enter, single or grouped per record; and the controls a value resolves to. Plain records and free
// functions over them, shared by the server (which reads them off the wire) and the Drake layer
// (which fills Drake from them).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumenook_desktop/contracts/keyed_list.hpp"

namespace lumenook_desktop::contracts {

// Vocabularies.
inline constexpr std::string_view LOCATOR_AUTOMATION_ID = "automationId";
inline constexpr std::string_view RETURN_TYPE_INDIVIDUAL_1040 = "individual_1040";
const std::vector<std::string>& control_types();      // "Edit", "Spinner", "ComboBox", "CheckBox", "RadioButton"
const std::vector<std::string>& record_list_modes();  // "existing_forms", "grid_detail", "inline_grid"

// ---------------------------------------------------------------- the client's return

struct DesktopClientRef {
    std::optional<std::string> ssn;
    std::optional<std::string> last_name;
};

struct DesktopCreateReturn {
    std::string ssn;
    std::string first_name;
    std::optional<std::string> middle_initial;
    std::string last_name;
    std::int64_t tax_year = 0;
    std::string return_type{RETURN_TYPE_INDIVIDUAL_1040};
};

// ---------------------------------------------------------------- screens

struct DesktopLocator {
    std::string type{LOCATOR_AUTOMATION_ID};
    std::string value;  // the AutomationId
};

struct DesktopControl {
    DesktopLocator locator;
    std::string control_type;
    bool optional = false;
};

struct DesktopGridIdentityColumn {
    std::int64_t col_index = 0;
    std::string field;
    std::optional<std::string> normalize;
    bool blank_is_identity = false;
};

struct DesktopRecordListConfig {
    std::string mode;
    DesktopLocator grid;
    std::optional<DesktopLocator> detail_open;
    std::optional<DesktopLocator> save;
    std::string new_row_label = "New Record";
    std::int64_t match_col_index = 0;
    std::string match_field;
    std::string match_normalize = "name";
    std::optional<std::int64_t> match_fallback_col_index;
    std::optional<std::string> match_fallback_field;
    std::optional<std::string> match_fallback_normalize;
    std::optional<std::int64_t> verify_col_index;
    std::optional<std::string> verify_field;
    std::optional<std::string> verify_normalize;
    std::string verify_role = "identity";
    std::vector<DesktopGridIdentityColumn> extra_identity_columns;
    std::vector<std::string> detail_match_fields;
    std::vector<std::string> detail_verify_fields;
    // Whether `detailVerifyFields` was in the received object at all, even as an empty list.
    bool detail_verify_fields_given = false;
    std::string window_title_contains = "Existing Forms List";
};

// The older record-list description.
struct DesktopDedupConfig {
    DesktopLocator grid;
    DesktopLocator open;
    std::string new_row_label = "New Record";
    std::int64_t match_col_index = 2;
    std::string match_field;
    std::string match_normalize = "name";
    std::optional<std::string> verify_field;
    std::optional<std::string> verify_normalize;
};

struct DesktopSubScreen {
    DesktopLocator launch;
    std::optional<std::string> signal_key;
    KeyedList<DesktopControl> fields;  // by mapping id
    std::optional<DesktopLocator> k199_link;
};

struct DesktopScreen {
    std::string tab_aid = "NEWTAB_PER_0";
    std::optional<std::string> main_form_tab_aid;
    DesktopLocator nav_target;
    std::optional<std::string> signal_key;
    bool is_grid = false;
    std::optional<DesktopLocator> next_instance;
    std::optional<DesktopRecordListConfig> record_list;
    std::optional<DesktopDedupConfig> dedup;
    KeyedList<DesktopSubScreen> sub_screens;
    KeyedList<DesktopControl> fields;         // by mapping id
    KeyedList<DesktopScreen> parent_screens;  // by screen code

    // Declared here because the type holds a list of its own kind: left implicit, clang with libstdc++
    // asks whether a member is destructible while the type is still being completed, and refuses it.
    DesktopScreen() = default;
    DesktopScreen(const DesktopScreen&) = default;
    DesktopScreen(DesktopScreen&&) noexcept = default;
    DesktopScreen& operator=(const DesktopScreen&) = default;
    DesktopScreen& operator=(DesktopScreen&&) noexcept = default;
    ~DesktopScreen() = default;
};

// ---------------------------------------------------------------- forms

struct DesktopFieldValue {
    std::string mapping_id;
    std::string value;
    bool override_if_filled = false;
};

struct DesktopFieldGroup {
    std::optional<std::string> data_id;
    std::vector<DesktopFieldValue> fields;
    KeyedList<std::vector<DesktopFieldValue>> sub_screens;
    std::vector<std::string> source_data_ids;
    std::optional<std::string> parent_screen_code;
    std::vector<DesktopFieldValue> parent_identity;
};

struct DesktopFormResponse {
    bool ok = true;
    std::string platform;
    std::string form_code;
    std::string form_label;
    DesktopScreen screen;
    std::vector<DesktopFieldValue> fields;
    std::vector<DesktopFieldGroup> instances;
    std::vector<DesktopFieldGroup> rows;
    KeyedList<DesktopFieldGroup> sub_screens;
    std::optional<std::string> next_form;
    bool positions_only = false;
    DesktopClientRef client_ref;
    std::optional<std::string> timestep_id;
};

// In process only: one control to write, resolved from a value and the screen's control map.
struct ExecutableField {
    std::string mapping_id;
    std::string auto_id;
    std::string control_type;
    std::string value;
    bool override_if_filled = false;
    bool optional = false;
};

// ---------------------------------------------------------------- helpers over the models

// One ExecutableField per value whose mapping id has a control, in the values' order; values without
// a control are left out with a warning.
std::vector<ExecutableField> resolve_executable_fields(const DesktopScreen& screen,
                                                       const std::vector<DesktopFieldValue>& values);
std::vector<ExecutableField> resolve_executable_fields(const DesktopSubScreen& sub_screen,
                                                       const std::vector<DesktopFieldValue>& values);

// The screen's record list, else one built from the older `dedup` block, else nothing.
std::optional<DesktopRecordListConfig> effective_record_list(const DesktopScreen& screen);

std::string extract_field_value(const std::vector<DesktopFieldValue>& values, std::string_view mapping_id);
std::string extract_match_value(const DesktopRecordListConfig& list, const std::vector<DesktopFieldValue>& values);
std::string extract_fallback_match_value(const DesktopRecordListConfig& list,
                                         const std::vector<DesktopFieldValue>& values);
std::string extract_verify_value(const DesktopRecordListConfig& list, const std::vector<DesktopFieldValue>& values);
std::vector<std::string> effective_detail_match_fields(const DesktopRecordListConfig& list);
std::vector<std::string> effective_detail_verify_fields(const DesktopRecordListConfig& list);
// True when a detail-match field carries a value that is not blank: a group without one must not be
// placed on a blank detail form, where the new record could never be matched again.
bool group_carries_detail_identity(const DesktopRecordListConfig& list, const std::vector<DesktopFieldValue>& values);

}  // namespace lumenook_desktop::contracts
