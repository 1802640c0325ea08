#include "lumenook_desktop/automation/drake/dialogs/highlight.hpp"

#include "lumenook_desktop/automation/drake/dialogs/enrichment.hpp"
#include "simulated_drake.hpp"

namespace {

using namespace sidecar_test;
namespace dialogs = drake::dialogs;
namespace w = platform::win32;
using dialogs::Colour;
using sim::drake_tax::ControlModel;
using sim::drake_tax::ScreenModel;

const Colour kWhite{255, 255, 255};
const Colour kBlue{150, 180, 255};
const Colour kYellow{255, 255, 120};
const Colour kGrey{240, 240, 240};

dialogs::InputColours inputs_of(const std::vector<Colour>& colours) {
    dialogs::InputColours inputs;
    for (std::size_t i = 0; i < colours.size(); ++i) inputs.push_back({"in" + std::to_string(i), colours[i]});
    return inputs;
}

TEST(Highlight, InputsColouredApartFromTheScreenAreHighlighted) {
    struct Case {
        const char* name;
        std::vector<Colour> inputs;
        std::vector<std::optional<Colour>> labels;
        std::set<std::string> highlighted;
    };
    const std::vector<Case> cases = {
        {"eight white, two blue", {kWhite, kWhite, kBlue, kWhite, kWhite, kWhite, kBlue, kWhite, kWhite, kWhite}, {},
         {"in2", "in6"}},
        {"four colours, no majority", {kWhite, kBlue, kYellow, Colour{10, 200, 10}}, {}, {}},
        {"the yellow current field is dropped", {kWhite, kWhite, kWhite, kYellow, kBlue},
         {kGrey, kGrey, kYellow, kGrey}, {"in4"}},
        {"one yellow input is kept", {kWhite, kWhite, kWhite, kYellow}, {kGrey, kYellow}, {"in3"}},
        {"two yellow inputs are both kept", {kWhite, kWhite, kWhite, kYellow, kYellow}, {kGrey, kGrey, kYellow},
         {"in3", "in4"}},
        {"black and unread inputs do not count", {kWhite, kWhite, Colour{0, 0, 0}, kBlue}, {}, {"in3"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dialogs::classify_highlighted(inputs_of(c.inputs), c.labels), c.highlighted) << c.name;

    LogCapture logs;
    dialogs::classify_highlighted(inputs_of({kWhite, kBlue, kYellow, Colour{10, 200, 10}}));
    EXPECT_EQ(count_of(logs.take(), "highlight: no majority background (1 of 4) -- not naming fields"), 1);
}

// Counts the pixels read and answers one colour.
class CountingBitmap final : public w::Bitmap {
public:
    int width() const override { return 100; }
    int height() const override { return 100; }
    w::COLORREF GetPixel(int, int) const override {
        ++reads;
        return w::RGB(1, 2, 3);
    }
    mutable int reads = 0;
};

TEST(Highlight, AControlIsSampledInItsTopLeftInterior) {
    auto bitmap = std::make_unique<CountingBitmap>();
    auto* counter = bitmap.get();
    const dialogs::Capture capture{std::move(bitmap), 0, 0, 100, 100};
    EXPECT_EQ(dialogs::background_of(capture, {10, 10, 15, 30}), (Colour{1, 2, 3}));
    EXPECT_EQ(counter->reads, 3);  // 5 px wide: one column, three rows
    counter->reads = 0;
    dialogs::background_of(capture, {0, 0, 200, 30});
    EXPECT_EQ(counter->reads, 45);  // at most 15 columns on 3 rows
    EXPECT_FALSE(dialogs::background_of(capture, {500, 500, 560, 520}).has_value());  // outside the capture
}

TEST(Highlight, MaskedBoxesAreEmpty) {
    for (const char* empty : {"", "   ", "__/__/____", "(___) ___-____", "_-_.,:\\"})
        EXPECT_TRUE(dialogs::is_masked_empty(empty)) << empty;
    for (const char* filled : {"01/02/1980", "0", "a"}) EXPECT_FALSE(dialogs::is_masked_empty(filled)) << filled;
    EXPECT_TRUE(dialogs::is_input("Edit", "txtA"));
    EXPECT_TRUE(dialogs::is_input("ComboBox", "cboA"));
    EXPECT_FALSE(dialogs::is_input("ComboBox", dialogs::EDITABLE_COMBO_PART));
    EXPECT_FALSE(dialogs::is_input("Text", "lblA"));
    EXPECT_EQ(drake::dialogs::humanise("taxpayer.dob"), "Taxpayer date of birth");
    EXPECT_EQ(drake::dialogs::humanise(""), "");
}

TEST(Highlight, TheSentenceNamesAtMostSixAndCountsTheRest) {
    struct Case {
        dialogs::HighlightedFields fields;
        const char* sentence;
    };
    const std::vector<Case> cases = {
        {{{}, 0}, ""},
        {{{}, 1}, "Drake highlighted 1 empty field on this screen."},
        {{{}, 2}, "Drake highlighted 2 empty fields on this screen."},
        {{{"Taxpayer date of birth"}, 0}, "Drake highlighted: Taxpayer date of birth"},
        {{{"A", "B"}, 2}, "Drake highlighted: A, B, and 2 more"},
    };
    for (const auto& c : cases) EXPECT_EQ(dialogs::describe_highlighted(c.fields), c.sentence);
}

// A Data Entry screen painted the way Drake paints it, read back through PrintWindow and GetPixel.
struct PaintedScreen {
    SimulatedDrake s{/*auto_advance=*/false};
    sim::NodePtr screen;

    explicit PaintedScreen(std::vector<ControlModel> controls, std::string current = {}) {
        s.drake.open_return("DOE, JANE", {},
                            {ScreenModel{.nav_aid = "btnScreen1", .tabs = {"Screen 1"}, .controls = std::move(controls),
                                         .current_field = std::move(current)}});
        screen = s.drake.open_screen("btnScreen1");
    }
    dialogs::HighlightedFields read(const dialogs::FieldMaps& maps) {
        return dialogs::highlighted_empty_fields(*s.seams, s.element(screen), maps);
    }
};

std::vector<ControlModel> boxes(int count, const std::set<int>& required, const std::set<int>& empty) {
    std::vector<ControlModel> out;
    for (int i = 0; i < count; ++i)
        out.push_back({.auto_id = "txt" + std::to_string(i), .value = empty.contains(i) ? "__/__/____" : "filled",
                       .label = "Box " + std::to_string(i), .required = required.contains(i)});
    return out;
}

TEST(Highlight, ASyntheticCaptureNamesTheHighlightedEmptyField) {
    PaintedScreen p(boxes(10, {2, 6}, {6, 8}));
    const dialogs::FieldMaps maps = {{"screen 1", {{"txt6", "taxpayer.dob"}, {"txt2", "taxpayer.ssn"}}}};
    EXPECT_EQ(p.read(maps), (dialogs::HighlightedFields{{"Taxpayer date of birth"}, 0}));
    EXPECT_EQ(dialogs::describe_required_fields(*p.s.seams, p.s.element(p.screen), maps),
              "Drake highlighted: Taxpayer date of birth");
}

TEST(Highlight, FieldsAreNamedByTheMapOfTheScreenOnDisplay) {
    std::set<int> all;
    for (int i = 0; i < 8; ++i) all.insert(i);
    {
        PaintedScreen p(boxes(20, all, all));
        dialogs::FieldMaps maps = {{"screen 1", {}}};
        for (int i = 0; i < 8; ++i) maps["screen 1"]["txt" + std::to_string(i)] = "box.n" + std::to_string(i);
        const auto fields = p.read(maps);
        EXPECT_EQ(fields.labels.size(), 6u);
        EXPECT_EQ(fields.unnamed, 2);
        EXPECT_TRUE(dialogs::describe_highlighted(fields).ends_with(", and 2 more"));
    }
    {
        PaintedScreen p(boxes(10, {1, 3}, {1, 3}));
        EXPECT_EQ(p.read({}), (dialogs::HighlightedFields{{}, 2}));  // no maps: counted
        LogCapture logs;
        EXPECT_EQ(p.read({{"another screen", {{"txt1", "a.b"}}}}), (dialogs::HighlightedFields{{}, 2}));
        EXPECT_EQ(count_of(logs.take(), "required_fields: screen signal 'Screen 1' has no control map"), 1);
    }
    {
        // The current field keeps Drake's own colour and is not taken for a required one.
        PaintedScreen p(boxes(10, {4}, {4, 5}), "txt5");
        EXPECT_EQ(p.read({{"screen 1", {{"txt4", "spouse.ssn"}, {"txt5", "spouse.dob"}}}}),
                  (dialogs::HighlightedFields{{"Spouse SSN"}, 0}));
    }
}

TEST(Highlight, AnUnreadableOrUnrenderedScreenNamesNothing) {
    PaintedScreen p(boxes(10, {2}, {2}));
    p.s.desktop->find_by_auto_id("txt2")->reads_fail = true;  // refuses to be read: never claimed empty
    EXPECT_EQ(p.read({}), (dialogs::HighlightedFields{}));

    LogCapture logs;
    EXPECT_FALSE(dialogs::capture_window(p.s.desktop->win32().get(), 0xDEAD0, 0, 0, 10, 10).has_value());
    EXPECT_EQ(count_of(logs.take(), "highlight: PrintWindow failed for hwnd=912080 -- not naming fields"), 1);
    p.screen->rect = {};
    EXPECT_EQ(dialogs::describe_required_fields(*p.s.seams, p.s.element(p.screen), {}), "");
}

}  // namespace
