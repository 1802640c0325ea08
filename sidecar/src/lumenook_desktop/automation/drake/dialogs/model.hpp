#pragma once
// How a blocking Drake window is described (WindowSnapshot), how one kind of dialog is recognised
// (DialogRule) and what a recognised dialog carries through the run (BlockingDialog). Pure data: the
// scanner, the watcher and the dismissal code build snapshots from live windows and apply the rules.
#include <map>
#include <optional>
#include <set>
#include <string>

namespace lumenook_desktop::automation::drake::dialogs {

struct WindowSnapshot {
    std::string title{};
    std::string class_name{};
    std::set<std::string> auto_ids{};
    std::set<std::string> button_names{};
    std::string combined_text{};
    std::map<std::string, std::string> text_by_auto_id{};
};

// Any of the six snapshot fields by name; a field left out is empty.
struct SnapshotValues {
    std::optional<std::string> title{};
    std::optional<std::string> class_name{};
    std::optional<std::set<std::string>> auto_ids{};
    std::optional<std::set<std::string>> button_names{};
    std::optional<std::string> combined_text{};
    std::optional<std::map<std::string, std::string>> text_by_auto_id{};
};
WindowSnapshot snapshot_from_values(const SnapshotValues& values);

struct BlockingDialog {
    std::string rule_id{};
    std::string label{};
    std::string title{};
    std::string message_preview{};
    std::string class_name{};
    std::string user_action{};
    // Never leave the sidecar.
    std::optional<std::string> cleanup_dismiss_auto_id{};
    std::optional<std::string> auto_dismiss_button_name{};

    friend bool operator==(const BlockingDialog&, const BlockingDialog&) = default;
};

struct DialogRule {
    std::string id{};
    std::string label{};
    std::string user_action{};
    std::optional<std::string> title_equals{};
    std::optional<std::string> title_contains{};
    std::optional<std::string> class_name{};
    std::optional<std::string> text_contains{};
    std::set<std::string> required_auto_ids{};
    std::set<std::string> required_button_names{};
    std::optional<std::string> message_from_auto_id{};
    bool is_fallback = false;
    std::optional<std::string> cleanup_dismiss_auto_id{};
    std::optional<std::string> auto_dismiss_button_name{};

    bool matches(const WindowSnapshot& snapshot) const;
    // Only for a snapshot that `matches` accepted.
    BlockingDialog build_blocking_dialog(const WindowSnapshot& snapshot) const;
};

inline constexpr std::size_t MESSAGE_PREVIEW_LIMIT = 500;

// Surrounding white space removed.
std::string trim_text(const std::string& text);
// The first `limit` characters (code points) of UTF-8 text.
std::string cut_characters(const std::string& text, std::size_t limit);

}  // namespace lumenook_desktop::automation::drake::dialogs
