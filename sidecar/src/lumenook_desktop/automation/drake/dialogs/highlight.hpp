#pragma once
// Which fields Drake's required-fields prompt means. Drake names no field in the prompt: it paints the
// inputs that must hold data in a colour of their own on the screen behind it, and UI Automation
// publishes no background colour. So the screen window is rendered off-screen (`PrintWindow`; no
// window is focused, moved or raised, and another window over Drake does not matter), the background
// of every input is sampled, the inputs coloured unlike the screen's most common input background are
// kept when they are also empty, and they are named through the run's own field mapping for the
// screen on display.
//
// Highlighting is judged against the screen itself, never a fixed colour (a preparer may change
// Drake's colours). Drake also paints the current field, its input and its label, in a colour of its
// own: an input whose colour a label also wears is the current field and is dropped while other
// coloured inputs remain. When nothing can be read the answer is empty, which callers treat as "no
// detail", never as proof that nothing is missing.
//
// The prompt blocks Drake's UI thread: callers run these reads under the scanner's guarded read.
// Threading: free functions; a capture belongs to the call that made it and is freed on every path.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumenook_desktop/automation/drake/desktop.hpp"
#include "lumenook_desktop/automation/drake/element.hpp"
#include "platform/win32.hpp"

namespace lumenook_desktop::automation::drake::dialogs {

// Screen signal key -> (AutomationId -> mapping id), for every screen the run has visited.
using FieldMaps = std::map<std::string, std::map<std::string, std::string>>;

inline constexpr double HIGHLIGHT_DISTANCE = 60.0;
inline constexpr std::size_t MAX_FIELDS = 6;
inline constexpr const char* EDITABLE_COMBO_PART = "PART_EditableTextBox";
// White space, underscore, slash, backslash, hyphen, parentheses, full stop, comma, colon: a value made
// only of these is empty, so an unfilled masked date box ("__/__/____") is empty.
inline constexpr std::string_view MASK_CHARS = " \t\n\r\f\v_/\\-().,:";

struct Colour {
    int red = 0;
    int green = 0;
    int blue = 0;
    // Black is what an unpainted sample reads.
    bool readable() const { return red != 0 || green != 0 || blue != 0; }
    friend bool operator==(const Colour&, const Colour&) = default;
};

// A window rendered into memory; `left` and `top` are its screen origin, to place control rectangles.
struct Capture {
    std::unique_ptr<platform::win32::Bitmap> bitmap;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// Nothing without Win32, for a size that is not positive, or when the render fails.
std::optional<Capture> capture_window(platform::win32::Api* win32, platform::win32::HWND hwnd, int left, int top,
                                      int width, int height);
// The screen window rendered from its own rectangle and handle (no walk).
std::optional<Capture> capture_screen_window(const DrakeDesktop& desktop, const Element& screen);
// The dominant colour of the control's top-left interior (three rows, every fourth column), or nothing.
std::optional<Colour> background_of(const Capture& capture, const platform::win32::Rect& control);

// Inputs by AutomationId with their sampled colours, in the order the screen was walked.
using InputColours = std::vector<std::pair<std::string, std::optional<Colour>>>;
std::set<std::string> classify_highlighted(const InputColours& inputs,
                                           const std::vector<std::optional<Colour>>& label_colours = {});

bool is_input(const std::string& control_type, const std::string& auto_id);
// The preparer's label for a mapping id, as pauses and issues name a field: "spouse.ssn" -> "Spouse
// SSN", "w2.employer_zip" -> "W2 employer ZIP"; the id itself when it has no words.
std::string humanise(const std::string& mapping_id);
// A value made only of blanks and mask characters ("__/__/____") is empty.
bool is_masked_empty(const std::string& value);

struct HighlightedFields {
    std::vector<std::string> labels{};  // at most MAX_FIELDS preparer labels, in AutomationId order
    int unnamed = 0;                    // highlighted empty inputs without a label
    friend bool operator==(const HighlightedFields&, const HighlightedFields&) = default;
};

// ([], 0) when the screen could not be read.
HighlightedFields highlighted_empty_fields(const DrakeDesktop& desktop, const Element& screen, const FieldMaps& field_maps);
// One sentence for the pause, or empty text.
std::string describe_required_fields(const DrakeDesktop& desktop, const Element& screen, const FieldMaps& field_maps);
// The sentence for fields already read: "Drake highlighted: A, B, and 2 more", "Drake highlighted 3
// empty fields on this screen.", or empty text.
std::string describe_highlighted(const HighlightedFields& fields);

}  // namespace lumenook_desktop::automation::drake::dialogs
