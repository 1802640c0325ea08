#include "controls.hpp"

#include <algorithm>
#include <cctype>

#include <common/text.hpp>

#include "simulator/ascii_text.hpp"

namespace lumenook::simulator::drake_tax {

namespace w = platform::win32;
namespace uia = platform::uia;

namespace {

constexpr const char* kDateMask = "__/__/____";
constexpr const char* kRefusedMessage = "The value entered is not valid for this field.";
constexpr const char* kBadDateMessage = "The date entered is not valid. Enter the date as MMDDYYYY.";
constexpr const char* kBadAmountMessage = "The amount entered is not valid. Enter numbers only.";

std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool only(const std::string& text, const std::string& allowed_besides_digits) {
    return std::all_of(text.begin(), text.end(), [&](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) || allowed_besides_digits.find(c) != std::string::npos;
    });
}

// Adds one to a string of decimal digits.
std::string increment(std::string digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return digits;
        }
        *it = '0';
    }
    return "1" + digits;
}

std::optional<std::string> whole_dollars(const std::string& raw) {
    std::string text;
    for (char c : raw)
        if (c != '$' && c != ',' && !std::isspace(static_cast<unsigned char>(c))) text += c;
    if (text.empty()) return std::string{};
    const bool negative = text.front() == '-';
    if (negative) text.erase(0, 1);
    const auto point = text.find('.');
    std::string whole = text.substr(0, point);
    const std::string fraction = point == std::string::npos ? std::string{} : text.substr(point + 1);
    if ((whole.empty() && fraction.empty()) || !only(whole, "") || !only(fraction, "") ||
        (point != std::string::npos && fraction.empty()))
        return std::nullopt;
    if (whole.empty()) whole = "0";
    // Halves away from zero, on the decimal text itself (no binary rounding of 2068.50).
    if (!fraction.empty() && fraction[0] >= '5') whole = increment(whole);
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));
    return (negative && whole != "0" ? "-" : "") + whole;
}

std::string utf8(std::uint32_t cp) {
    std::string out;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

void pop_utf8(std::string& text) {
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text.back());
        text.pop_back();
        if ((c & 0xC0) != 0x80) return;
    }
}

// "[T, Taxpayer]" -> "T"; a text without the brackets is its own value.
std::string value_column(const std::string& item) {
    const auto t = trim(item);
    const auto comma = t.find(',');
    if (t.starts_with("[") && comma != std::string::npos) return trim(t.substr(1, comma - 1));
    return t;
}

bool is_input(const Node& node) {
    static const std::vector<std::string> inputs{"Edit", "ComboBox", "CheckBox", "RadioButton", "Spinner"};
    return std::find(inputs.begin(), inputs.end(), node.control_type) != inputs.end();
}

}  // namespace

std::optional<std::string> drake_format(Format format, const std::string& raw) {
    const std::string text = trim(raw);
    switch (format) {
        case Format::None: return raw;
        case Format::Date: {
            if (text.empty()) return std::string{};
            const auto d = digits_of(text);
            if (!only(text, "-/") || d.size() != 8) return std::nullopt;
            const int month = std::stoi(d.substr(0, 2));
            const int day = std::stoi(d.substr(2, 2));
            if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
            return d.substr(0, 2) + "-" + d.substr(2, 2) + "-" + d.substr(4);
        }
        case Format::Ein: {
            const auto d = digits_of(text);
            if (d.size() == 9 && only(text, "-")) return d.substr(0, 2) + "-" + d.substr(2);
            return text;
        }
        case Format::WholeDollars: return whole_dollars(text);
    }
    return raw;
}

namespace controls {

struct ControlState {
    std::weak_ptr<Node> node;
    ControlModel model;
    bool dirty = false;       // changed since Drake last took it
    bool typed = false;       // the change came from keys
    bool select_all = false;  // the next character or backspace replaces the whole text
    bool control_down = false;
};

struct ScreenState {
    std::weak_ptr<Desktop> desktop;
    std::function<void(const std::string&)> raise_help;
    std::vector<std::shared_ptr<ControlState>> controls;
};

std::shared_ptr<ScreenState> make_screen_state(std::weak_ptr<Desktop> desktop,
                                               std::function<void(const std::string& message)> raise_help) {
    auto state = std::make_shared<ScreenState>();
    state->desktop = std::move(desktop);
    state->raise_help = std::move(raise_help);
    return state;
}

std::string stored_text(const Node& node) {
    if (node.control_type == "CheckBox") return node.toggle == uia::ToggleState::On ? "1" : "0";
    if (node.control_type == "RadioButton") return node.selected ? "1" : "0";
    return node.committed_value.value_or("");
}

namespace {

NodePtr edit_part(const Node& combo) {
    for (const auto& child : combo.children)
        if (child->automation_id == "PART_EditableTextBox") return child;
    return nullptr;
}

// A drop-down shows its text in the box and in its edit part.
void show_text(Node& node, const std::string& text) {
    node.value = text;
    if (node.control_type != "ComboBox") return;
    if (auto part = edit_part(node)) {
        part->value = text;
        part->name = text;
    }
}

NodePtr selected_item(const Node& combo) {
    for (const auto& child : combo.children)
        if (child->control_type == "ListItem" && child->selected) return child;
    return nullptr;
}

void select_only(Node& combo, const NodePtr& item) {
    for (const auto& child : combo.children)
        if (child->control_type == "ListItem") child->selected = child == item;
}

// The item whose value column is the text, else the one item whose column's leading code is.
NodePtr item_for_text(const Node& combo, const std::string& text) {
    const auto want = ascii_lower(trim(text));
    if (want.empty()) return nullptr;
    NodePtr by_code;
    int code_hits = 0;
    for (const auto& child : combo.children) {
        if (child->control_type != "ListItem") continue;
        const auto column = ascii_lower(value_column(child->name));
        if (column == want) return child;
        const auto blank = column.find(' ');
        if (blank != std::string::npos && column.substr(0, blank) == want) {
            by_code = child;
            ++code_hits;
        }
    }
    return code_hits == 1 ? by_code : nullptr;
}

NodePtr screen_of(const Node& node) { return node.parent.lock(); }

void stored(ScreenState& screen, ControlState& state, Node& node) {
    const auto value = node.committed_value.value_or("");
    for (const auto& fill : state.model.fills) {
        if (fill.when != value) continue;
        for (const auto& other : screen.controls) {
            auto target = other->node.lock();
            if (!target || target->automation_id != fill.auto_id) continue;
            show_text(*target, fill.value);
            target->committed_value = fill.value;
            other->dirty = false;
        }
    }
    apply_enable_rules(screen);
}

// Drake takes what the control holds. False when it refused the value (Help is up, the text stays).
bool commit(ScreenState& screen, ControlState& state, Node& node) {
    if (!state.dirty) return true;
    state.dirty = false;
    state.select_all = false;
    if (node.control_type == "ComboBox") {
        auto item = selected_item(node);
        if (!item) item = item_for_text(node, node.value.value_or(""));
        // Text with no item behind it stays in the box; nothing is stored.
        if (!item) return true;
        select_only(node, item);
        show_text(node, value_column(item->name));
        node.committed_value = value_column(item->name);
        stored(screen, state, node);
        return true;
    }
    const bool typed_only = state.model.typed_only || state.model.format == Format::Date;
    if (typed_only && !state.typed) {
        // A pattern-set text never reached the box's own buffer: Drake redraws what it has.
        const auto kept = node.committed_value.value_or("");
        show_text(node, kept.empty() && state.model.format == Format::Date ? kDateMask : kept);
        return true;
    }
    std::string raw = node.value.value_or("");
    if (state.model.format == Format::Date && raw == kDateMask) raw.clear();
    if (state.model.format == Format::Date && state.model.clears_unformatted_date && !raw.empty() &&
        !(raw.size() == 8 && only(raw, ""))) {
        const auto kept = node.committed_value.value_or("");
        show_text(node, kept.empty() ? kDateMask : kept);
        return true;
    }
    const bool refused_outright =
        std::find(state.model.refuses.begin(), state.model.refuses.end(), trim(raw)) != state.model.refuses.end();
    const auto formatted = refused_outright ? std::nullopt : drake_format(state.model.format, raw);
    if (!formatted) {
        const char* message = refused_outright                             ? kRefusedMessage
                              : state.model.format == Format::Date         ? kBadDateMessage
                              : state.model.format == Format::WholeDollars ? kBadAmountMessage
                                                                           : kRefusedMessage;
        if (screen.raise_help) screen.raise_help(message);
        return false;
    }
    node.committed_value = *formatted;
    show_text(node, formatted->empty() && state.model.format == Format::Date ? kDateMask : *formatted);
    stored(screen, state, node);
    return true;
}

// TAB: the control loses focus to the next enabled control of the screen.
void tab_away(ScreenState& screen, ControlState& state, Node& node) {
    if (!commit(screen, state, node)) return;
    auto desktop = screen.desktop.lock();
    auto parent = screen_of(node);
    if (!desktop || !parent) return;
    auto& siblings = parent->children;
    auto it = std::find_if(siblings.begin(), siblings.end(), [&](const NodePtr& n) { return n.get() == &node; });
    if (it == siblings.end()) return;
    for (++it; it != siblings.end(); ++it) {
        if (is_input(**it) && (*it)->enabled && !(*it)->dead) {
            desktop->set_focus_to(*it, /*moves_foreground=*/false);
            return;
        }
    }
}

// The text as a box of the model's maximum length keeps it.
std::string within_max_length(const ControlModel& model, const std::string& text) {
    if (model.max_length == 0) return text;
    std::size_t pos = 0;
    for (std::size_t n = 0; n < model.max_length && pos < text.size(); ++n) lumenook::common::text::next_code_point(text, pos);
    return text.substr(0, pos);
}

void edit_text(ControlState& state, Node& node, const std::function<void(std::string&)>& change) {
    std::string text = node.value.value_or("");
    if (state.select_all) text.clear();
    if (state.model.format == Format::Date && text == kDateMask) text.clear();
    state.select_all = false;
    change(text);
    show_text(node, within_max_length(state.model, text));
    if (node.control_type == "ComboBox") select_only(node, nullptr);  // typed text has no item behind it
    state.dirty = true;
    state.typed = true;
}

void on_char(ScreenState& screen, ControlState& state, Node& node, std::uint32_t cp) {
    if (cp == 0x01) {
        state.select_all = true;
    } else if (cp == 0x08) {
        edit_text(state, node, [&](std::string& t) {
            if (!state.select_all) pop_utf8(t);
        });
    } else if ((cp == '\r' || cp == '\n') && state.model.multiline) {
        edit_text(state, node, [](std::string& t) { t += '\n'; });
    } else if (cp == '\r' || cp == '\n') {
        commit(screen, state, node);
    } else if (cp == '\t') {
        tab_away(screen, state, node);
    } else if (cp >= 0x20) {
        edit_text(state, node, [&](std::string& t) { t += utf8(cp); });
    }
}

void on_key(ScreenState& screen, ControlState& state, Node& node, int vk) {
    switch (vk) {
        case w::VK_CONTROL: state.control_down = true; break;
        case 'A':
            if (state.control_down) state.select_all = true;
            break;
        case w::VK_BACK:
        case w::VK_DELETE: {
            const bool all = state.select_all;
            edit_text(state, node, [&](std::string& t) {
                if (!all && vk == w::VK_BACK) pop_utf8(t);
            });
            break;
        }
        case w::VK_RETURN:
            if (state.model.multiline) break;  // the line break arrives as its character
            if (node.control_type == "ComboBox") {
                commit(screen, state, node);
            } else {
                tab_away(screen, state, node);
            }
            break;
        case w::VK_TAB: tab_away(screen, state, node); break;
        default: break;
    }
}

template <class F>
auto with_state(const std::weak_ptr<ScreenState>& weak_screen, const std::shared_ptr<ControlState>& state, F f) {
    return [weak_screen, state, f](Node& node, auto... args) {
        if (auto screen = weak_screen.lock()) f(*screen, *state, node, args...);
    };
}

}  // namespace

void attach(const std::shared_ptr<ScreenState>& screen, const NodePtr& node, const ControlModel& model) {
    auto state = std::make_shared<ControlState>();
    state->node = node;
    state->model = model;
    screen->controls.push_back(state);
    const std::weak_ptr<ScreenState> weak_screen = screen;
    Node& n = *node;
    if (n.control_type == "CheckBox") {
        n.toggle_ignored = model.toggle_ignored;
        // A real click toggles, whatever the Toggle pattern does.
        n.on_click = [](Node& box) {
            box.toggle = box.toggle == uia::ToggleState::On ? uia::ToggleState::Off : uia::ToggleState::On;
        };
        return;
    }
    if (n.control_type == "RadioButton") {
        n.on_click = [](Node& button) {
            if (auto parent = button.parent.lock())
                for (const auto& sibling : parent->children)
                    if (sibling->control_type == "RadioButton") sibling->selected = false;
            button.selected = true;
        };
        return;
    }
    if (!n.value) return;
    n.on_char = with_state(weak_screen, state,
                           [](ScreenState& s, ControlState& c, Node& x, std::uint32_t cp) { on_char(s, c, x, cp); });
    n.on_key = with_state(weak_screen, state, [](ScreenState& s, ControlState& c, Node& x, int vk) { on_key(s, c, x, vk); });
    n.on_key_up = [state](Node&, int vk) {
        if (vk == w::VK_CONTROL) state->control_down = false;
    };
    n.on_value_set = [state](Node& x) {
        state->dirty = true;
        state->typed = false;
        state->select_all = false;
        show_text(x, within_max_length(state->model, x.value.value_or("")));
        if (x.control_type == "ComboBox") select_only(x, nullptr);
    };
    n.on_focus_lost = with_state(weak_screen, state, [](ScreenState& s, ControlState& c, Node& x) { commit(s, c, x); });
    for (const auto& child : n.children) {
        if (child->control_type != "ListItem") continue;
        child->on_select = [state, combo = std::weak_ptr<Node>(node)](Node& chosen) {
            auto owner = combo.lock();
            if (!owner) return;
            show_text(*owner, value_column(chosen.name));
            owner->expand_state = uia::ExpandCollapseState::Collapsed;
            state->dirty = true;
            state->typed = false;
        };
    }
}

void apply_enable_rules(ScreenState& screen) {
    for (const auto& state : screen.controls) {
        if (state->model.enabled_by.empty()) continue;
        auto node = state->node.lock();
        if (!node) continue;
        std::string driver;
        for (const auto& other : screen.controls) {
            auto candidate = other->node.lock();
            if (candidate && candidate->automation_id == state->model.enabled_by) {
                driver = stored_text(*candidate);
                break;
            }
        }
        const auto& when = state->model.enabled_when;
        node->enabled = std::find(when.begin(), when.end(), driver) != when.end();
    }
}

}  // namespace controls
}  // namespace lumenook::simulator::drake_tax
