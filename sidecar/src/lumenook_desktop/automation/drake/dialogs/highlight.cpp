#include "lumenook_desktop/automation/drake/dialogs/highlight.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <sstream>

#include <fmt/format.h>

#include "lumenook_desktop/automation/drake/detection.hpp"
#include "lumenook_desktop/automation/drake/dialogs/scanner.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/automation/drake/uia_find/reader.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::dialogs {

namespace uia = platform::uia;
namespace w = platform::win32;

namespace {
const logging::Logger highlight_log{"lumenook_desktop.automation.drake.dialogs.highlight"};

double distance(const Colour& a, const Colour& b) {
    const double dr = a.red - b.red;
    const double dg = a.green - b.green;
    const double db = a.blue - b.blue;
    return std::sqrt(dr * dr + dg * dg + db * db);
}

std::string colour_text(const Colour& c) { return fmt::format("({}, {}, {})", c.red, c.green, c.blue); }

// The most frequent colour; among equals the one met first.
template <class Range, class Get>
std::pair<Colour, int> dominant(const Range& items, Get get) {
    std::vector<std::pair<Colour, int>> counts;
    for (const auto& item : items) {
        const Colour c = get(item);
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& entry) { return entry.first == c; });
        if (it == counts.end()) {
            counts.push_back({c, 1});
        } else {
            ++it->second;
        }
    }
    std::pair<Colour, int> best{};
    for (const auto& entry : counts)
        if (entry.second > best.second) best = entry;
    return best;
}

// Highlighted inputs that wear a colour some label wears apart from the labels' own: the current field.
std::set<std::string> current_field_inputs(const InputColours& highlighted,
                                           const std::vector<std::optional<Colour>>& label_colours) {
    std::vector<Colour> labels;
    for (const auto& c : label_colours)
        if (c && c->readable()) labels.push_back(*c);
    if (labels.empty() || highlighted.size() < 2) return {};
    const Colour normal = dominant(labels, [](const Colour& c) { return c; }).first;
    std::vector<Colour> marked;
    for (const auto& c : labels)
        if (distance(c, normal) > HIGHLIGHT_DISTANCE) marked.push_back(c);
    std::set<std::string> current;
    for (const auto& [aid, colour] : highlighted) {
        const bool near_marked = std::any_of(marked.begin(), marked.end(), [&, &colour = colour](const Colour& m) {
            return distance(*colour, m) <= HIGHLIGHT_DISTANCE;
        });
        if (near_marked) current.insert(aid);
    }
    // Every highlighted input in the current-field colour: nothing tells which one is required.
    if (current.size() == highlighted.size()) return {};
    return current;
}

bool mask_char(char c) { return MASK_CHARS.find(c) != std::string_view::npos; }

// Empty when nothing but mask characters remains; a control that refuses to be read is never empty.
bool input_is_empty(const DrakeDesktop& desktop, const Element& input) {
    try {
        if (auto value = uia::pattern_as<uia::ValuePattern>(*input.raw)) return is_masked_empty(value->CurrentValue());
    } catch (const std::exception&) {
        // Try its window text.
    }
    try {
        return is_masked_empty(window_text(desktop, input));
    } catch (const std::exception&) {
        return false;
    }
}

const std::map<std::string, std::string>& screen_map(const std::optional<std::string>& signal, const FieldMaps& maps) {
    static const std::map<std::string, std::string> empty;
    if (maps.empty()) return empty;
    for (const auto& key : detection::signal_lookup_keys(signal)) {
        const auto it = maps.find(key);
        if (it != maps.end()) return it->second;
    }
    highlight_log.info("required_fields: screen signal '{}' has no control map -- not naming fields",
                       mask_digit_runs(signal.value_or("")));
    return empty;
}
}  // namespace

std::optional<Capture> capture_window(w::Api* win32, w::HWND hwnd, int left, int top, int width, int height) {
    if (!win32 || width <= 0 || height <= 0) return std::nullopt;
    auto bitmap = win32->PrintWindow(hwnd, w::PW_RENDERFULLCONTENT);
    if (!bitmap) {
        highlight_log.info("highlight: PrintWindow failed for hwnd={} -- not naming fields", hwnd);
        return std::nullopt;
    }
    return Capture{std::move(bitmap), left, top, width, height};
}

std::optional<Capture> capture_screen_window(const DrakeDesktop& desktop, const Element& screen) {
    uia::Rect rect;
    std::int64_t hwnd = 0;
    try {
        rect = screen.raw->CurrentBoundingRectangle();
        hwnd = screen.raw->CurrentNativeWindowHandle();
    } catch (const std::exception& e) {
        highlight_log.error("highlight: could not resolve the screen window \u2014 {}", e.what());
        return std::nullopt;
    }
    return capture_window(desktop.win32(), hwnd, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

std::optional<Colour> background_of(const Capture& capture, const w::Rect& control) {
    if (!capture.bitmap) return std::nullopt;
    const int span = std::min(60, control.width() - 3);
    std::vector<Colour> samples;
    for (const int dy : {3, 5, 7}) {
        const int y = control.top + dy - capture.top;
        if (y < 0 || y >= capture.height) continue;
        for (int dx = 3; dx < std::max(4, span); dx += 4) {
            const int x = control.left + dx - capture.left;
            if (x < 0 || x >= capture.width) continue;
            const auto pixel = capture.bitmap->GetPixel(x, y);
            if (pixel == w::CLR_INVALID) continue;
            samples.push_back({static_cast<int>(pixel & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
                               static_cast<int>((pixel >> 16) & 0xFF)});
        }
    }
    if (samples.empty()) return std::nullopt;
    return dominant(samples, [](const Colour& c) { return c; }).first;
}

std::set<std::string> classify_highlighted(const InputColours& inputs,
                                           const std::vector<std::optional<Colour>>& label_colours) {
    InputColours readable;
    for (const auto& entry : inputs)
        if (entry.second && entry.second->readable()) readable.push_back(entry);
    if (readable.empty()) return {};
    const auto [normal, count] = dominant(readable, [](const auto& entry) { return *entry.second; });
    if (static_cast<std::size_t>(count) * 2 <= readable.size()) {
        highlight_log.info("highlight: no majority background ({} of {}) -- not naming fields", count, readable.size());
        return {};
    }
    InputColours highlighted;
    for (const auto& entry : readable)
        if (distance(*entry.second, normal) > HIGHLIGHT_DISTANCE) highlighted.push_back(entry);
    const auto current = current_field_inputs(highlighted, label_colours);
    if (!current.empty()) {
        highlight_log.info("highlight: dropping {} input(s) in the current-field colour", current.size());
        std::erase_if(highlighted, [&](const auto& entry) { return current.contains(entry.first); });
    }
    std::set<std::string> out;
    for (const auto& entry : highlighted) out.insert(entry.first);
    if (!out.empty())
        highlight_log.info("highlight: dominant={} highlighted={} of {} input(s)", colour_text(normal), out.size(), readable.size());
    return out;
}

bool is_input(const std::string& control_type, const std::string& auto_id) {
    return (control_type == "Edit" || control_type == "ComboBox") && auto_id != EDITABLE_COMBO_PART;
}

bool is_masked_empty(const std::string& value) { return std::all_of(value.begin(), value.end(), mask_char); }

std::string humanise(const std::string& mapping_id) {
    static const std::map<std::string, std::string> terms{
        {"dob", "date of birth"}, {"dod", "date of death"}, {"ssn", "SSN"}, {"ein", "EIN"},
        {"itin", "ITIN"},         {"dl", "driver's license"}, {"zip", "ZIP"}, {"id", "ID"}};
    std::string spaced = mapping_id;
    for (char& c : spaced) {
        if (c == '.' || c == '_') c = ' ';
    }
    std::istringstream words(spaced);
    std::vector<std::string> out;
    for (std::string word; words >> word;) {
        for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const auto term = terms.find(word);
        out.push_back(term == terms.end() ? word : term->second);
    }
    if (out.empty()) return mapping_id;
    std::string label;
    for (const auto& w : out) label += (label.empty() ? "" : " ") + w;
    label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
    return label;
}

HighlightedFields highlighted_empty_fields(const DrakeDesktop& desktop, const Element& screen, const FieldMaps& field_maps) {
    const auto capture = capture_screen_window(desktop, screen);
    if (!capture) return {};
    const auto walked = uia_find::descendants(screen, "required_fields", /*verify_empty=*/false);
    if (walked.unreachable()) {
        highlight_log.error("required_fields: could not walk the screen");
        return {};
    }
    std::vector<Element> tabs;
    std::vector<std::optional<Colour>> label_colours;
    InputColours inputs;
    std::set<std::string> empty_inputs;
    for (const auto& element : walked.items) {
        std::string type;
        std::string aid;
        w::Rect rect;
        try {
            type = uia_find::control_type(element);
            aid = uia_find::searched_automation_id(*element.raw);
            const auto r = element.raw->CurrentBoundingRectangle();
            rect = {r.left, r.top, r.right, r.bottom};
        } catch (const std::exception&) {
            continue;
        }
        if (type.empty()) continue;
        if (type == "Tab") {
            tabs.push_back(element);
        } else if (type == "Text") {
            label_colours.push_back(background_of(*capture, rect));
        } else if (is_input(type, aid) && !aid.empty()) {
            inputs.push_back({aid, background_of(*capture, rect)});
            if (input_is_empty(desktop, element)) empty_inputs.insert(aid);
        }
    }
    std::set<std::string> wanted;
    for (const auto& aid : classify_highlighted(inputs, label_colours))
        if (empty_inputs.contains(aid)) wanted.insert(aid);

    const auto signal = detection::read_signal_from_tabs(detection::prefer_tax_tab(tabs));
    const auto& map = screen_map(signal, field_maps);
    HighlightedFields fields;
    for (const auto& aid : wanted) {  // a std::set walks in sorted order
        const auto it = map.find(aid);
        if (it != map.end()) {
            fields.labels.push_back(humanise(it->second));
        } else {
            ++fields.unnamed;
        }
    }
    if (fields.labels.size() > MAX_FIELDS) {
        highlight_log.info("required_fields: {} highlighted field(s), showing {}", fields.labels.size(), MAX_FIELDS);
        fields.unnamed += static_cast<int>(fields.labels.size() - MAX_FIELDS);
        fields.labels.resize(MAX_FIELDS);
    }
    return fields;
}

std::string describe_highlighted(const HighlightedFields& fields) {
    if (fields.labels.empty()) {
        if (fields.unnamed == 0) return {};
        return fmt::format("Drake highlighted {} empty field{} on this screen.", fields.unnamed,
                           fields.unnamed > 1 ? "s" : "");
    }
    std::string sentence = "Drake highlighted: ";
    for (std::size_t i = 0; i < fields.labels.size(); ++i) sentence += (i ? ", " : "") + fields.labels[i];
    if (fields.unnamed > 0) sentence += fmt::format(", and {} more", fields.unnamed);
    return sentence;
}

std::string describe_required_fields(const DrakeDesktop& desktop, const Element& screen, const FieldMaps& field_maps) {
    return describe_highlighted(highlighted_empty_fields(desktop, screen, field_maps));
}

}  // namespace lumenook_desktop::automation::drake::dialogs
