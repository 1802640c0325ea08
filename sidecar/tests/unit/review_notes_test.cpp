// Review notes written into Drake: the NOTE screen's records and the Preparer Notepad's block, on the
// simulated Drake (its returns keep what the screens saved) on a stepped clock, and the pure text
// rules of the notepad's block.
#include <gtest/gtest.h>

#include <stop_token>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/adapter.hpp"
#include "lumenook_desktop/automation/drake/preparer_notepad.hpp"
#include "lumenook_desktop/automation/drake/return_notes/composing.hpp"
#include "lumenook_desktop/automation/drake/return_notes/flow.hpp"
#include "lumenook_desktop/automation/drake/return_notes/matching.hpp"
#include "simulated_drake.hpp"
#include "simulator/drake_tax/returns.hpp"
#include "simulator/drake_tax/review_notes.hpp"
#include "simulator/focus_free.hpp"

namespace {

using namespace sidecar_test;
namespace dt = sim::drake_tax;
namespace nc = lumenook_desktop::contracts;
namespace pad = drake::preparer_notepad;
namespace rn = drake::return_notes;

constexpr const char* kSsn = "123456789";

nc::NoteToWrite note(std::string id, std::string label, std::string text, std::optional<std::string> updated = std::nullopt) {
    return {.note_id = std::move(id), .screen_code = "W2", .label = std::move(label), .text = std::move(text),
            .updated_at = std::move(updated)};
}

// A launched Drake whose book holds Roe's return; the adapter opens it as the notes runner does.
struct NotesDesk : SteppedDrake {
    std::unique_ptr<dt::ReturnBook> book;
    std::unique_ptr<drake::DrakeDesktopAdapter> adapter;
    std::vector<std::string> progress;

    NotesDesk() {
        drake.launch();
        book = std::make_unique<dt::ReturnBook>(drake);
        book->add_return(kSsn, "ROE, JANE");
        adapter = std::make_unique<drake::DrakeDesktopAdapter>(seams);
    }
    void open() {
        const nc::DesktopCreateReturn payload{
            .ssn = kSsn, .first_name = "Jane", .middle_initial = {}, .last_name = "Roe", .tax_year = 2025};
        const auto opened = adapter->ensure_return_open({.ssn = "123-45-6789", .last_name = "Roe"}, payload,
                                                        std::stop_token{}, {});
        ASSERT_TRUE(opened.success) << opened.error_message;
    }
    nc::WriteNotesResult write(const std::vector<nc::NoteToWrite>& notes, const std::string& preparer = "",
                               std::stop_token cancel = {}, const std::function<void(const std::string&)>& also = {}) {
        return adapter->write_return_notes(notes, preparer, [&](const std::string& m) {
            progress.push_back(m);
            if (also) also(m);
        }, cancel, adapter->resolved_connection());
    }
    nc::WriteNotesResult write_pad(const std::vector<nc::NoteToWrite>& notes, const std::string& preparer = "") {
        return adapter->write_preparer_notes(notes, preparer, [&](const std::string& m) { progress.push_back(m); }, {},
                                             adapter->resolved_connection());
    }
    dt::NoteRecord record(int k) const { return book->notes(kSsn).records.at(static_cast<std::size_t>(k)); }
    std::string today() const { return rn::composing::date_text(clock->system_now()); }
    bool reminders_up() const {
        return desktop->find([](const sim::Node& n) { return n.name == "Continue" && !n.dead; }) != nullptr;
    }
};

using Ids = std::vector<std::string>;

TEST(ReturnNotes, AHandWrittenRecordIsKeptAndTheFifthNoteFindsNoRecord) {
    NotesDesk d;
    dt::ReturnNotes seeded;
    seeded.records[1].body = "Call the client about the 1099-R.";
    seeded.records[1].date_completed = "01-02-2026";
    d.book->seed_notes(kSsn, seeded);
    d.open();
    const auto result = d.write({note("n1", "Wages, Salaries and Tips (W-2)", "Box 12 code D missing"),
                                 note("n2", "Interest", "1099-INT from the bank"), note("n3", "Dividends", "Check qualified"),
                                 note("n4", "Schedule C", "Mileage log"), note("n5", "Schedule E", "Rent roll")},
                                "Pat Preparer-Longname");
    EXPECT_TRUE(result.success);
    EXPECT_TRUE(result.capacity_reached);
    EXPECT_EQ(result.written_note_ids, (Ids{"n1", "n2", "n3"}));
    EXPECT_TRUE(result.error_message.empty());

    EXPECT_EQ(d.record(1), seeded.records[1]);
    const auto first = d.record(0);
    EXPECT_EQ(first.screen_form, "Wages, Salaries");  // 15 characters, the trailing blank trimmed away
    EXPECT_EQ(first.body, "Wages, Salaries and Tips (W-2): Box 12 code D missing");
    EXPECT_EQ(first.completed_by, "Pat Preparer-L");  // 14 characters
    EXPECT_EQ(first.taken_by, "Pat Preparer-Longname");
    EXPECT_EQ(first.date, d.today());
    EXPECT_EQ(first.date_completed, d.today());
    EXPECT_FALSE(first.hold_ef);
    EXPECT_EQ(d.record(2).screen_form, "Interest");
    EXPECT_EQ(d.record(2).body, "1099-INT from the bank");
    EXPECT_EQ(d.record(3).screen_form, "Dividends");
    EXPECT_EQ(d.progress, (std::vector<std::string>{rn::flow::MSG_CLOSING, rn::flow::MSG_OPENING,
                                                    "Writing note 1 of 5 \u2014 Wages, Salaries and Tips (W-2)",
                                                    "Writing note 2 of 5 \u2014 Interest",
                                                    "Writing note 3 of 5 \u2014 Dividends"}));
}

TEST(ReturnNotes, AKeyThatDoesNotReadBackAsWrittenLeavesItsNoteOutOfTheWrittenIds) {
    NotesDesk d;
    dt::ReturnNotes seeded;
    seeded.screen_form_max_length = 10;  // shorter than the 15-character key of the first note
    d.book->seed_notes(kSsn, seeded);
    d.open();
    LogCapture logs;
    const auto result = d.write({note("n1", "Wages, Salaries and Tips (W-2)", "Box 12 code D missing"),
                                 note("n2", "Interest", "1099-INT from the bank")});
    EXPECT_TRUE(result.success);
    EXPECT_FALSE(result.capacity_reached);
    EXPECT_EQ(result.written_note_ids, Ids{"n2"});
    EXPECT_EQ(count_of(logs.take(), "return_notes: record 0's Screen/Form did not read back as written; its note(s) stay "
                                    "pending"),
              1);
    // The unconfirmed record is not handed to the next note.
    EXPECT_EQ(d.record(0).screen_form, "Wages, Sal");
    EXPECT_EQ(d.record(1).screen_form, "Interest");
    EXPECT_EQ(d.record(1).body, "1099-INT from the bank");
}

TEST(ReturnNotes, AReExportOfAPageReplacesItsRecordAndAnEmptyPreparerStampsLumenook) {
    NotesDesk d;
    d.open();
    ASSERT_EQ(d.write({note("n1", "Interest", "First look")}).written_note_ids, Ids{"n1"});
    const auto again = d.write({note("n1b", "INTEREST", "Second look")});
    EXPECT_EQ(again.written_note_ids, Ids{"n1b"});
    EXPECT_EQ(d.record(0).body, "Second look");
    EXPECT_EQ(d.record(0).completed_by, "Lumenook");
    EXPECT_TRUE(d.record(0).taken_by.empty());
    EXPECT_FALSE(d.record(1).has_content());
}

TEST(ReturnNotes, AnOlderShorterKeyIsReusedFromTenCharactersOn) {
    struct Case {
        std::string stored;
        int expected_record;
    };
    for (const auto& c : {Case{"ABCDEFGHIJ", 0}, Case{"ABCDEFGHI", 1}}) {
        SCOPED_TRACE(c.stored);
        NotesDesk d;
        dt::ReturnNotes seeded;
        seeded.records[0] = {.screen_form = c.stored, .date_completed = "01-02-2026", .body = "old"};
        d.book->seed_notes(kSsn, seeded);
        d.open();
        EXPECT_EQ(d.write({note("n1", "ABCDEFGHIJKLMNOPQ", "new")}).written_note_ids, Ids{"n1"});
        EXPECT_EQ(d.record(c.expected_record).screen_form, "ABCDEFGHIJKLMNO");
        EXPECT_EQ(d.record(c.expected_record).body, "ABCDEFGHIJKLMNOPQ: new");
    }
}

TEST(ReturnNotes, NotesWithOneKeyShareARecordAndAJustWrittenRecordServesNoOtherLabel) {
    NotesDesk d;
    d.open();
    const auto result = d.write({note("a", "Schedule C", "Mileage log"), note("b", "Schedule C - 2", "Second business"),
                                 note("c", "schedule c", "Home office")});
    EXPECT_EQ(result.written_note_ids, (Ids{"a", "c", "b"}));
    EXPECT_EQ(d.record(0).screen_form, "Schedule C");
    EXPECT_EQ(d.record(0).body, "Mileage log\n\nHome office");
    EXPECT_EQ(d.record(1).screen_form, "Schedule C - 2");
    EXPECT_EQ(d.record(1).body, "Second business");
}

TEST(ReturnNotes, CancelAfterTheSecondOfFourLeavesTheRestUntouched) {
    NotesDesk d;
    d.open();
    std::stop_source cancel;
    const auto result = d.write({note("1", "One", "a"), note("2", "Two", "b"), note("3", "Three", "c"), note("4", "Four", "d")},
                                "", cancel.get_token(), [&](const std::string& m) {
                                    if (m.starts_with("Writing note 2")) cancel.request_stop();
                                });
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.written_note_ids, (Ids{"1", "2"}));
    EXPECT_FALSE(d.record(2).has_content());
    EXPECT_FALSE(d.record(3).has_content());
}

TEST(ReturnNotes, NothingToWriteTouchesNothingAndNoReturnIsAFailure) {
    NotesDesk d;
    const auto since = d.desktop->recorder().size();
    const auto empty = d.write({});
    EXPECT_TRUE(empty.success);
    EXPECT_TRUE(empty.written_note_ids.empty());
    EXPECT_TRUE(sim::only_read(*d.desktop, since));
    EXPECT_EQ(d.desktop->recorder().size(), since);

    const auto none = d.write({note("n1", "Interest", "x")});
    EXPECT_FALSE(none.success);
    EXPECT_EQ(none.error_message, rn::flow::MSG_NO_RETURN);
}

TEST(ReturnNotes, AnOutstandingRecordBringsRemindersOnTheNextOpenWhichReturnSetupClears) {
    NotesDesk d;
    dt::ReturnNotes seeded;
    seeded.records[0].body = "A person's note with no completion date";
    d.book->seed_notes(kSsn, seeded);
    d.book->open_by_hand(kSsn);
    EXPECT_TRUE(d.reminders_up());
    d.open();
    EXPECT_FALSE(d.reminders_up());
    EXPECT_TRUE(d.write({note("n1", "Interest", "x")}).success);
}

// --- the Preparer Notepad ---

TEST(PreparerNotepad, TheBlockFollowsThePreparersTextAndTheNextOpenShowsReminders) {
    NotesDesk d;
    dt::ReturnNotes seeded;
    seeded.pad = "Client prefers email.  \n\n";
    d.book->seed_notes(kSsn, seeded);
    d.open();
    const std::vector<nc::NoteToWrite> notes{note("p1", "Interest", "Line one\n\nLine three")};
    const auto result = d.write_pad(notes, "Pat");
    EXPECT_TRUE(result.success) << result.error_message;
    EXPECT_EQ(result.written_note_ids, Ids{"p1"});
    EXPECT_FALSE(result.capacity_reached);
    const auto block = pad::compose_block(notes, "Pat", d.clock->system_now());
    EXPECT_EQ(d.book->notes(kSsn).pad, "Client prefers email.\n\n" + block);
    EXPECT_EQ(d.progress, (std::vector<std::string>{rn::flow::MSG_CLOSING, pad::MSG_OPENING,
                                                    "Writing 1 review note(s) to the preparer notepad..."}));

    ASSERT_TRUE(d.adapter->close_return_to_main(std::stop_token{}).errors.empty());
    d.book->open_by_hand(kSsn);
    EXPECT_TRUE(d.reminders_up());
    d.open();
    EXPECT_FALSE(d.reminders_up());
}

TEST(PreparerNotepad, CancelBeforeTheCallTouchesNothing) {
    NotesDesk d;
    d.open();
    std::stop_source cancel;
    cancel.request_stop();
    const auto since = d.desktop->recorder().size();
    const auto result = d.adapter->write_preparer_notes({note("p1", "Interest", "x")}, "", {}, cancel.get_token(),
                                                        d.adapter->resolved_connection());
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error_message, pad::MSG_CANCELLED);
    EXPECT_TRUE(sim::only_read(*d.desktop, since));
}

// The block's own text: 03-04-2026 at noon UTC is that day in every time zone from -11 to +11.
lumenook::common::SystemTime march_fourth() { return std::chrono::sys_days{std::chrono::year{2026} / 3 / 4} + std::chrono::hours(12); }

TEST(PreparerNotepadBlock, NotesAreOrderedNewestFirstWithUndatedLastAndIndentedLineByLine) {
    const std::vector<nc::NoteToWrite> notes{
        note("1", "Undated", "u"), note("2", "Older", "o", "2026-03-01T10:00:00Z"),
        note("3", "Newest", "  first line  \n\nthird line\r\n", "2026-03-03T09:00:00+02:00"),
        note("4", "Middle", "m", "2026-03-02T10:00:00.5Z")};
    EXPECT_EQ(pad::compose_block(notes, "Pat", march_fourth()),
              "--- Lumenook review notes (updated 03-04-2026) ---\n"
              "\nNewest \u2014 Pat\n  first line\n\n  third line\n"
              "\nMiddle \u2014 Pat\n  m\n"
              "\nOlder \u2014 Pat\n  o\n"
              "\nUndated \u2014 Pat\n  u\n"
              "\n--- end Lumenook review notes ---");
    EXPECT_EQ(pad::compose_block({note("1", "Interest", "x")}, "  ", march_fourth()),
              "--- Lumenook review notes (updated 03-04-2026) ---\n\nInterest\n  x\n\n--- end Lumenook review notes ---");
}

TEST(PreparerNotepadBlock, MergingReplacesOnlyTheMarkedBlock) {
    const std::string old_block = "--- Lumenook review notes (updated 01-01-2026) ---\n\nX\n  y\n\n--- end Lumenook review notes ---";
    const std::string b = "--- Lumenook review notes (updated 03-04-2026) ---\n\nN\n  n\n\n--- end Lumenook review notes ---";
    struct Case {
        const char* name;
        std::string existing;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"empty", "", b},
        {"only white space", " \n\t\n", b},
        {"the preparer's text alone", "Mine.  \r\n\n", "Mine.\n\n" + b},
        {"a block between two paragraphs", "Top para.\n\n" + old_block + "\n\n  Bottom para.\n",
         "Top para.\n\n" + b + "\n\n  Bottom para.\n"},
        {"two blocks", old_block + "\nmid\n" + old_block, b + "\nmid\n" + old_block},
        {"a lone start marker", "--- Lumenook review notes (draft)\nkeep me", "--- Lumenook review notes (draft)\nkeep me\n\n" + b},
        {"markers inside a line", "see --- Lumenook review notes and --- end Lumenook review notes --- here",
         "see --- Lumenook review notes and --- end Lumenook review notes --- here\n\n" + b},
    };
    for (const auto& c : cases) EXPECT_EQ(pad::merge_into_notepad(c.existing, b), c.expected) << c.name;
}

TEST(PreparerNotepadBlock, ALoneStartMarkerSurvivesTwoMergesByteForByte) {
    const std::string preparer = "--- Lumenook review notes: my own heading\nDo not delete this.\n";
    const auto first = pad::merge_into_notepad(preparer, pad::compose_block({note("1", "A", "a")}, "", march_fourth()));
    const auto second_block = pad::compose_block({note("1", "A", "a2"), note("2", "B", "b")}, "", march_fourth());
    const auto second = pad::merge_into_notepad(first, second_block);
    EXPECT_EQ(second, "--- Lumenook review notes: my own heading\nDo not delete this.\n\n" + second_block);
}

TEST(ReturnNotesText, KeysAndBodies) {
    struct Case {
        std::string label, screen_code, text, key, body;
    };
    const std::vector<Case> cases{
        {"  Interest ", "B", " text ", "Interest", "text"},
        {"", " 1099R ", "t", "1099R", "t"},
        {"Wages, Salaries and Tips", "W2", "t", "Wages, Salaries", "Wages, Salaries and Tips: t"},
        {"Wages, Salaries and Tips", "W2", "wages, salaries and tips look fine", "Wages, Salaries",
         "wages, salaries and tips look fine"},
        {"\u00c9tat de la d\u00e9claration", "X", "t", "\u00c9tat de la d\u00e9cl", "\u00c9tat de la d\u00e9claration: t"},
    };
    for (const auto& c : cases) {
        const nc::NoteToWrite n{.note_id = "1", .screen_code = c.screen_code, .label = c.label, .text = c.text, .updated_at = std::nullopt};
        EXPECT_EQ(rn::matching::note_key(n), c.key) << c.label;
        EXPECT_EQ(rn::composing::compose_body(n), c.body) << c.label;
    }
}

}  // namespace
