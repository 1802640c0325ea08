// A fault campaign on the simulated Drake: runs of the sample jobs through the real lumenook-sidecar in
// its simulated mode, each with faults drawn from a printed seed, and each run's report to the stand-in
// back end held against what the simulated Drake stored.
//
//   sidecar_fault_campaign [--runs N] [--seed S] [--jobs J] [--only RUN_SEED] [--keep DIR]
//
// Each run starts a fresh sidecar on one of the sample scenarios (the demo's: form 1 and two W-2s, one
// of them already in the return; the full one: with Box 12 and two dependents on a grid), posts /run as
// the host does, and answers what the run asks: a pause is skipped or cancelled, at random. The faults,
// one to three a run, use the simulator's scenario switches and the stand-in's scripting hooks:
//   refused       Drake refuses one of the payload's values when its box is committed
//   date          the date of birth in another form than Drake's (some of them no date at all), in a
//                 box that clears an unformatted date when focus leaves
//   slow          every call into Drake, or every find, takes a while
//   hung          Drake's UI thread hangs at a random moment (or before the run), then a cancel
//   dialog        a Drake dialog comes up at a random moment, and is closed a while later or not
//   cancel        /cancel at a random moment
//   backend       the back end fails or delays its form or event calls a few times
//   sigterm       SIGTERM at a random moment: the program must end cleanly within 10 s
//   picker        W-2's Existing Forms List left up by an earlier run
// After each run: no value told written (a form's details, a completed row) that Drake does not hold;
// no value in a box the payload did not name; no box holding another value than the payload's (or what
// it held before); no record stored twice; the run in a terminal state within its bound with one result
// at the back end; the sidecar answering /health and ending with status 0 on SIGTERM.
//
// A clean run of each job comes first; it gives what Drake holds when every value is written, in
// Drake's display formats. Prints each violation with its run's seed (--only replays that run), the
// figures at the end, and exits 1 on any violation. Times are real; the simulated desktop's clock runs
// ten times faster, as in the process tests.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <common/clock.hpp>

#include "simulated_sidecar.hpp"
#include "testing/fake_backend.hpp"
#include "testing/sidecar_paths.hpp"

namespace {

namespace fs = std::filesystem;
using lumenook_desktop::test_support::SidecarLaunch;
using lumenook_desktop::test_support::SimulatedSidecar;
using nlohmann::json;
using Seconds = std::chrono::duration<double>;

const fs::path kSource = LUMENOOK_SOURCE_DIR;
constexpr const char* kFormPath = "/api/ext/quikpass/desktop/form/.*";
constexpr const char* kEventsPath = "/api/desktop/runs/.*/events/.*";
// A run ends within this (a slow Drake takes longest) ...
constexpr Seconds kRunBound{240};
// ... and within the cancel bound (20 s on the process's clock) and some slack once cancelled.
constexpr Seconds kCancelBound{25};
constexpr Seconds kStopBound{10};
constexpr int kMaxPauses = 6;

json read_json(const fs::path& path) {
    std::ifstream in(path);
    return json::parse(in, nullptr, /*allow_exceptions=*/false);
}

// ---------------------------------------------------------------- the jobs and what their payloads name

struct Job {
    std::string name;
    std::string scenario_file;
    std::string run_file;
};
const std::vector<Job> kJobs = {{"demo", "quikpass_demo.json", "quikpass_run.json"},
                                {"full", "quikpass_full.json", "quikpass_full_run.json"}};

// One field of the payload: where it goes and what it says.
struct PayloadField {
    std::string nav;  // the screen's menu button
    std::string auto_id;
    std::string value;
    std::optional<std::size_t> row{};  // the row of a record list
};

// What a form's screen is and which boxes the payload names on it.
struct FormShape {
    std::string code;
    std::string nav;
    std::map<std::string, std::string> auto_id_of{};  // mapping id -> AutomationId (subscreens too)
    std::set<std::string> named{};
    bool has_rows = false;
    std::string match_auto_id{};  // the record list's match field, for forms with rows
    std::vector<std::string> data_ids{};
};

std::vector<FormShape> form_shapes(const json& run) {
    std::vector<FormShape> out;
    for (const auto& form : run.at("forms")) {
        FormShape shape{.code = form.at("formCode"), .nav = form.at("screen").at("navTarget").at("value")};
        const auto add = [&](const json& fields) {
            for (const auto& [mapping, spec] : fields.items()) {
                const std::string aid = spec.at("locator").at("value");
                shape.auto_id_of[mapping] = aid;
                shape.named.insert(aid);
            }
        };
        add(form.at("screen").value("fields", json::object()));
        const json subscreens = form.at("screen").value("subScreens", json::object());
        for (const auto& [name, sub] : subscreens.items()) add(sub.value("fields", json::object()));
        if (form.contains("rows")) {
            shape.has_rows = true;
            const auto& list = form.at("screen").at("recordList");
            shape.match_auto_id = shape.auto_id_of.at(list.at("matchField").get<std::string>());
            for (const auto& row : form.at("rows")) shape.data_ids.push_back(row.at("dataId"));
        }
        out.push_back(std::move(shape));
    }
    return out;
}

// Every value of the payload, with the box it goes to.
std::vector<PayloadField> payload_fields(const json& run) {
    std::vector<PayloadField> out;
    const auto shapes = form_shapes(run);
    for (std::size_t f = 0; f < shapes.size(); ++f) {
        const auto& form = run.at("forms").at(f);
        const auto& shape = shapes[f];
        const auto add = [&](const json& fields, std::optional<std::size_t> row) {
            for (const auto& field : fields)
                out.push_back({shape.nav, shape.auto_id_of.at(field.at("mappingId").get<std::string>()),
                               field.at("value"), row});
        };
        add(form.value("fields", json::array()), std::nullopt);
        const auto rows = form.value("rows", json::array());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            add(rows[r].value("fields", json::array()), r);
            const json subscreens = rows[r].value("subScreens", json::object());
            for (const auto& [name, fields] : subscreens.items()) add(fields, r);
        }
    }
    return out;
}

// A record as the report gives it: AutomationId -> stored text, blanks left out.
using Values = std::map<std::string, std::string>;
Values filled(const json& record) {
    Values out;
    for (const auto& [aid, v] : record.at("values").items()) {
        const std::string text = v.get<std::string>();
        if (text.find_first_not_of(" _/-") != std::string::npos) out[aid] = text;
    }
    return out;
}
std::vector<Values> records_of(const json& report, const std::string& nav) {
    std::vector<Values> out;
    if (report.is_object() && report.contains("records") && report.at("records").contains(nav))
        for (const auto& r : report.at("records").at(nav)) out.push_back(filled(r));
    return out;
}

// What Drake holds of a job when every value is written (a clean run), and what its scenario held before.
struct Expected {
    json report;
    std::map<std::string, std::vector<Values>> initial{};  // by screen: the records the scenario starts with
};

// The record of `records` whose match box holds `match`; none when no record does.
const Values* record_matching(const std::vector<Values>& records, const std::string& match_auto_id,
                              const std::string& match) {
    for (const auto& r : records)
        if (auto it = r.find(match_auto_id); it != r.end() && it->second == match) return &r;
    return nullptr;
}

// ---------------------------------------------------------------- faults

enum class Fault { Refused, Date, Slow, Hung, Dialog, Cancel, Backend, Sigterm, Picker };
constexpr Fault kFaults[] = {Fault::Refused, Fault::Date,    Fault::Slow,    Fault::Hung,  Fault::Dialog,
                             Fault::Cancel,  Fault::Backend, Fault::Sigterm, Fault::Picker};
const char* fault_name(Fault f) {
    switch (f) {
        case Fault::Refused: return "refused";
        case Fault::Date: return "date";
        case Fault::Slow: return "slow";
        case Fault::Hung: return "hung";
        case Fault::Dialog: return "dialog";
        case Fault::Cancel: return "cancel";
        case Fault::Backend: return "backend";
        case Fault::Sigterm: return "sigterm";
        case Fault::Picker: return "picker";
    }
    return "?";
}

// What the harness does to the back end and the program while the run goes.
struct Plan {
    std::uint64_t seed = 0;
    const Job* job = nullptr;
    std::vector<Fault> faults;
    std::vector<std::string> described;
    json scenario;
    json run;
    std::optional<Seconds> cancel_at{};
    std::optional<Seconds> sigterm_at{};
    std::vector<std::pair<std::string, int>> fail_next{};  // path pattern, count
    std::vector<std::pair<std::string, int>> delays{};     // path pattern, milliseconds
    bool events_dropped = false;                           // the run's result may then never arrive
    std::mt19937_64 rng{};
};

// A control of the scenario, on a screen or in its grid's detail.
json* scenario_control(json& scenario, const std::string& nav, const std::string& auto_id) {
    for (auto& screen : scenario["drake"]["return"]["screens"]) {
        if (screen.value("nav_aid", "") != nav) continue;
        for (auto& c : screen["controls"])
            if (c.value("auto_id", "") == auto_id) return &c;
        if (screen.contains("grid"))
            for (auto& c : screen["grid"]["detail"])
                if (c.value("auto_id", "") == auto_id) return &c;
    }
    return nullptr;
}

// The date of birth in forms people write it in; the last two are no date Drake can take.
std::vector<std::string> date_variants(const std::string& mmddyyyy) {
    const auto mm = mmddyyyy.substr(0, 2), dd = mmddyyyy.substr(2, 2), yyyy = mmddyyyy.substr(4);
    const auto unpad = [](const std::string& s) { return s[0] == '0' ? s.substr(1) : s; };
    return {mm + "/" + dd + "/" + yyyy,  unpad(mm) + "/" + unpad(dd) + "/" + yyyy,
            yyyy + "-" + mm + "-" + dd,  mm + "." + dd + "." + yyyy,
            unpad(mm) + dd + yyyy,       "13/45/" + yyyy};
}

template <class T>
const T& pick(std::mt19937_64& rng, const std::vector<T>& items) {
    return items[std::uniform_int_distribution<std::size_t>(0, items.size() - 1)(rng)];
}
int between(std::mt19937_64& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
Seconds seconds_between(std::mt19937_64& rng, double lo, double hi) {
    return Seconds(std::uniform_real_distribution<double>(lo, hi)(rng));
}

Plan make_plan(std::uint64_t seed) {
    Plan p;
    p.seed = seed;
    p.rng.seed(seed);
    auto& rng = p.rng;
    p.job = &kJobs[between(rng, 0, static_cast<int>(kJobs.size()) - 1)];
    p.scenario = read_json(SimulatedSidecar::scenario(p.job->scenario_file));
    p.run = read_json(kSource / "testing" / "fake_backend" / "samples" / p.job->run_file);
    std::vector<Fault> pool(std::begin(kFaults), std::end(kFaults));
    std::shuffle(pool.begin(), pool.end(), rng);
    pool.resize(between(rng, 1, 3));
    std::sort(pool.begin(), pool.end());
    p.faults = pool;
    if (!p.scenario.contains("faults")) p.scenario["faults"] = json::object();
    auto& faults = p.scenario["faults"];
    for (const Fault f : p.faults) {
        switch (f) {
            case Fault::Refused: {
                const auto fields = payload_fields(p.run);
                const auto& field = pick(rng, fields);
                if (json* control = scenario_control(p.scenario, field.nav, field.auto_id))
                    (*control)["refuses"].push_back(field.value);
                p.described.push_back(fmt::format("refused {}={}", field.auto_id, field.value));
                break;
            }
            case Fault::Date: {
                for (auto& form : p.run["forms"])
                    if (form.contains("fields"))
                        for (auto& field : form["fields"])
                        if (field.value("mappingId", "") == "taxpayer.dob") {
                            field["value"] = pick(rng, date_variants(field["value"].get<std::string>()));
                            p.described.push_back("date " + field["value"].get<std::string>());
                        }
                if (json* control = scenario_control(p.scenario, "btnScreen1", "txtDob"))
                    (*control)["clears_unformatted_date"] = true;
                break;
            }
            case Fault::Slow: {
                if (between(rng, 0, 1) == 0) {
                    faults["call_delay_ms"] = pick(rng, std::vector<int>{20, 100, 300});
                    p.described.push_back(fmt::format("slow calls {} ms", faults["call_delay_ms"].get<int>()));
                } else {
                    faults["find_delay_ms"] = pick(rng, std::vector<int>{200, 700, 2000});
                    p.described.push_back(fmt::format("slow finds {} ms", faults["find_delay_ms"].get<int>()));
                }
                break;
            }
            case Fault::Hung: {
                if (between(rng, 0, 4) == 0) {
                    faults["ui_thread_blocked"] = true;
                    p.described.push_back("hung from the start");
                } else {
                    const int after = between(rng, 0, 25000);  // the desktop's ms: up to 2.5 s of real time
                    faults["ui_thread_blocked_after_ms"] = after;
                    p.described.push_back(fmt::format("hung after {} ms", after));
                }
                const auto cancel = seconds_between(rng, 1, 6);
                if (!p.cancel_at || cancel < *p.cancel_at) p.cancel_at = cancel;
                break;
            }
            case Fault::Dialog: {
                const auto kind = pick(rng, std::vector<std::string>{"unknown_modal", "data_entry_help", "application_error",
                                                                      "validation_message", "reminders"});
                json dialog = {{"kind", kind}, {"shown_after_ms", between(rng, 0, 25000)}};
                if (between(rng, 0, 1) == 0) dialog["closed_after_ms"] = between(rng, 1000, 30000);
                p.scenario["drake"]["dialogs"].push_back(dialog);
                p.described.push_back("dialog " + dialog.dump());
                break;
            }
            case Fault::Cancel: {
                const auto cancel = seconds_between(rng, 0, 3);
                if (!p.cancel_at || cancel < *p.cancel_at) p.cancel_at = cancel;
                p.described.push_back(fmt::format("cancel at {:.1f} s", p.cancel_at->count()));
                break;
            }
            case Fault::Backend: {
                const int how = between(rng, 0, 2);
                if (how == 0) {
                    p.fail_next.emplace_back(kFormPath, between(rng, 1, 4));
                    p.described.push_back(fmt::format("form calls fail x{}", p.fail_next.back().second));
                } else if (how == 1) {
                    p.fail_next.emplace_back(kEventsPath, between(rng, 1, 3));
                    p.events_dropped = true;
                    p.described.push_back(fmt::format("event calls fail x{}", p.fail_next.back().second));
                } else {
                    p.delays.emplace_back(kFormPath, between(rng, 500, 4000));
                    p.described.push_back(fmt::format("form calls delayed {} ms", p.delays.back().second));
                }
                break;
            }
            case Fault::Sigterm: {
                p.sigterm_at = seconds_between(rng, 0.2, 3.5);
                p.described.push_back(fmt::format("SIGTERM at {:.1f} s", p.sigterm_at->count()));
                break;
            }
            case Fault::Picker: {
                p.scenario["drake"]["return"]["open_pickers"] = json::array({"btnW2"});
                p.described.push_back("W-2 picker left up");
                break;
            }
        }
    }
    return p;
}

// ---------------------------------------------------------------- one run

enum class Check { ToldWrittenNotHeld, UnnamedBox, NotThePayloads, StoredTwice, NotTerminal, NotAlive };
constexpr Check kChecks[] = {Check::ToldWrittenNotHeld, Check::UnnamedBox, Check::NotThePayloads,
                             Check::StoredTwice,        Check::NotTerminal, Check::NotAlive};
const char* check_name(Check c) {
    switch (c) {
        case Check::ToldWrittenNotHeld: return "told written, Drake does not hold it";
        case Check::UnnamedBox: return "value in a box the payload did not name";
        case Check::NotThePayloads: return "box holds another value than the payload's";
        case Check::StoredTwice: return "record stored twice";
        case Check::NotTerminal: return "run not ended within its bound with one result";
        case Check::NotAlive: return "sidecar not alive or not stopped cleanly";
    }
    return "?";
}

struct Outcome {
    std::string state;  // the run's last state ("" when never seen)
    std::string reason;  // why it failed, as /status gave it
    std::vector<std::pair<Check, std::string>> violations;
    Seconds took{};
    std::string log;
    json report;  // the simulated desktop's last report
};

constexpr std::initializer_list<const char*> kTerminal = {"completed", "completed_with_errors", "failed", "cancelled"};
bool is_terminal(const std::string& state) {
    return std::find(kTerminal.begin(), kTerminal.end(), state) != kTerminal.end();
}

std::vector<json> run_results(const lumenook::testing::SidecarPaths& paths, const std::string& run_id) {
    std::vector<json> out;
    for (const auto& e : paths.events(run_id))
        if (e.value("event_type", "") == "RunResult") out.push_back(e);
    return out;
}

// Whether `result` takes back what the form's earlier results told: the run ended before Drake saved
// the form's screen, and it says so of every value it had told written.
bool withdraws_form(const json& result) {
    const auto details = result.value("details", json::object());
    return std::any_of(details.begin(), details.end(), [](const json& outcome) {
        return outcome.is_string() && outcome.get<std::string>().rfind("failed: Drake did not save the screen", 0) == 0;
    });
}

// The report against what the run told the back end and what the payload named.
void check_report(const Plan& p, const Expected& expected, const json& report,
                  const std::vector<json>& results, Outcome& out) {
    const auto violation = [&](Check c, std::string what) { out.violations.emplace_back(c, std::move(what)); };
    if (!report.is_object()) {
        violation(Check::NotAlive, "no report of the simulated desktop");
        return;
    }
    const auto shapes = form_shapes(p.run);
    for (const auto& shape : shapes) {
        const auto held = records_of(report, shape.nav);
        const auto clean = records_of(expected.report, shape.nav);
        const auto& initial = expected.initial.count(shape.nav) ? expected.initial.at(shape.nav) : std::vector<Values>{};
        // Every value told written and not taken back by a later result of the form.
        for (std::size_t k = 0; k < results.size(); ++k) {
            const auto& result = results[k];
            if (result.value("formCode", "") != shape.code) continue;
            if (std::any_of(results.begin() + static_cast<std::ptrdiff_t>(k) + 1, results.end(), [&](const json& later) {
                    return later.value("formCode", "") == shape.code && withdraws_form(later);
                }))
                continue;
            const auto details = result.value("details", json::object());
            if (!shape.has_rows) {
                const Values now = held.empty() ? Values{} : held.back();
                const Values want = clean.empty() ? Values{} : clean.back();
                for (const auto& [aid, outcome] : details.items()) {
                    if (outcome != "written" || !want.count(aid)) continue;
                    if (!now.count(aid) || now.at(aid) != want.at(aid))
                        violation(Check::ToldWrittenNotHeld,
                                  fmt::format("form {} {} written, Drake holds '{}'", shape.code, aid,
                                              now.count(aid) ? now.at(aid) : ""));
                }
                continue;
            }
            for (const auto& id : result.value("completedDataIds", std::vector<std::string>{})) {
                const auto r = std::find(shape.data_ids.begin(), shape.data_ids.end(), id);
                if (r == shape.data_ids.end()) continue;
                // The clean run's record of this row, found by the row's match value.
                std::string match;
                for (const auto& f : payload_fields(p.run))
                    if (f.nav == shape.nav && f.row == std::size_t(r - shape.data_ids.begin()) && f.auto_id == shape.match_auto_id)
                        match = f.value;
                const Values* want = record_matching(clean, shape.match_auto_id, match);
                const Values* now = record_matching(held, shape.match_auto_id, match);
                if (!want) continue;
                for (const auto& [aid, value] : *want) {
                    if (!shape.named.count(aid) || details.value(aid, "") != "written") continue;
                    if (!now || !now->count(aid) || now->at(aid) != value)
                        violation(Check::ToldWrittenNotHeld,
                                  fmt::format("form {} row {} completed, {} not held ('{}')", shape.code, id, aid,
                                              now && now->count(aid) ? now->at(aid) : ""));
                }
            }
        }
        // Every value Drake holds.
        if (shape.has_rows && held.size() > std::max(clean.size(), initial.size()))
            violation(Check::StoredTwice, fmt::format("{} holds {} records, a clean run {}", shape.nav, held.size(), clean.size()));
        for (const auto& record : held) {
            // The row of the payload the record is (a record may lack its match value, refused or not
            // yet written): the clean record agreeing with most of what it holds, and what the
            // scenario's record of the same match held before.
            const Values* want = nullptr;
            const Values* before = nullptr;
            if (shape.has_rows) {
                std::size_t best = 0;
                for (const auto& c : clean) {
                    std::size_t agree = 0;
                    for (const auto& [aid, value] : record) agree += c.count(aid) && c.at(aid) == value;
                    if (agree > best) {
                        best = agree;
                        want = &c;
                    }
                }
                const auto match = record.count(shape.match_auto_id) ? record.at(shape.match_auto_id) : "";
                before = record_matching(initial, shape.match_auto_id, match);
            } else {
                want = clean.empty() ? nullptr : &clean.back();
                before = initial.empty() ? nullptr : &initial.back();
            }
            for (const auto& [aid, value] : record) {
                const bool was_there = before && before->count(aid) && before->at(aid) == value;
                if (was_there) continue;
                if (!shape.named.count(aid)) {
                    violation(Check::UnnamedBox, fmt::format("{} {}='{}'", shape.nav, aid, value));
                } else if (!want || !want->count(aid) || want->at(aid) != value) {
                    violation(Check::NotThePayloads,
                              fmt::format("{} {}='{}', the payload's '{}'", shape.nav, aid, value,
                                          want && want->count(aid) ? want->at(aid) : ""));
                }
            }
        }
    }
    // Screens the job never names hold nothing new.
    for (const auto& [nav, records] : report.at("records").items()) {
        const bool named = std::any_of(shapes.begin(), shapes.end(), [&](const FormShape& s) { return s.nav == nav; });
        if (!named) violation(Check::UnnamedBox, "records on " + nav + ", a screen the job never names");
    }
}

Outcome run_one(const Plan& p, const Expected* expected) {
    Outcome out;
    lumenook::common::RealClock clock;
    const auto violation = [&](Check c, std::string what) { out.violations.emplace_back(c, std::move(what)); };
    lumenook::testing::TempFolder scratch("lumenook_fault_campaign");
    const fs::path dir = scratch.path();
    std::ofstream(dir / "scenario.json") << p.scenario.dump();
    lumenook::testing::FakeBackend backend;
    lumenook::testing::SidecarPaths paths{backend};
    paths.add_run(lumenook::testing::sidecar_run_from_json(p.run));
    for (const auto& [pattern, count] : p.fail_next)
        backend.fail_next(pattern, count, {.status = 503, .body = R"({"detail":"unavailable"})"});
    for (const auto& [pattern, ms] : p.delays) backend.delay(pattern, std::chrono::milliseconds(ms));
    backend.start();
    const std::string run_id = p.run.at("run_id");
    const auto started = clock.now();
    {
        SimulatedSidecar sidecar(dir / "scenario.json", dir,
                                 {{"LUMENOOK_SIMULATED_CLOCK_SCALE", "10"},
                                  {"LUMENOOK_SIMULATED_DESKTOP_REPORT", (dir / "report.json").string()}},
                                 SidecarLaunch{.program = LUMENOOK_SIDECAR_EXE, .working_folder = dir});
        if (!sidecar.listening()) {
            violation(Check::NotAlive, "the sidecar did not start");
            out.log = sidecar.process().error_stream();
            backend.stop();
            return out;
        }
        const json body = {{"run_id", run_id},          {"client_id", p.run.at("client_id")},
                           {"tax_year", 2025},          {"platform", "drake_desktop"},
                           {"schema_version", "1"},     {"automation_token", p.run.at("token")},
                           {"backend_base_url", backend.base_url()}};
        const auto posted = sidecar.post("/run", body);
        if (!posted || posted->status != 200) {
            violation(Check::NotAlive, "/run not taken: " + (posted ? posted->body : httplib::to_string(posted.error())));
        }
        auto rng = p.rng;  // the run's own draws (pauses) follow the plan's
        const auto t0 = clock.now();
        const auto since = [&](lumenook::common::SteadyTime t) { return Seconds(clock.now() - t); };
        std::optional<lumenook::common::SteadyTime> cancelled_at;
        bool signalled = false;
        int pauses = 0;
        std::optional<std::pair<std::size_t, lumenook::common::SteadyTime>> answered;  // progress events then, when
        while (posted && posted->status == 200) {
            if (p.sigterm_at && !signalled && since(t0) >= *p.sigterm_at) {
                ::kill(sidecar.process().pid(), SIGTERM);
                signalled = true;
                break;
            }
            const auto cancel = [&] {
                if (cancelled_at) return;
                sidecar.post("/cancel", {{"run_id", run_id}});
                cancelled_at = clock.now();
            };
            if (p.cancel_at && since(t0) >= *p.cancel_at) cancel();
            const auto reply = sidecar.get("/status");
            if (!reply) {
                violation(Check::NotAlive, "/status not answered: " + httplib::to_string(reply.error()));
                break;
            }
            const auto status = json::parse(reply->body, nullptr, false);
            out.state = status.is_object() ? status.value("state", "") : "";
            if (is_terminal(out.state)) {
                out.reason = status.value("failure_reason", json("")).is_string() ? status.value("failure_reason", "") : "";
                break;
            }
            // A pause is answered once, and again only when the run has moved on since or the answer
            // was not taken within a few seconds (a skip waits for the dialog check).
            if (out.state == "paused") {
                const auto events = status.value("progress_events", json::array()).size();
                if (!answered || answered->first != events || since(answered->second) > Seconds(3)) {
                    ++pauses;
                    if (pauses > kMaxPauses || between(rng, 0, 2) == 0) cancel();
                    else sidecar.post("/resume", {{"run_id", run_id}, {"action", "skip"}});
                    answered = {events, clock.now()};
                }
            }
            if (cancelled_at && since(*cancelled_at) > kCancelBound) {
                violation(Check::NotTerminal, fmt::format("still {} {:.0f} s after /cancel", out.state, kCancelBound.count()));
                break;
            }
            if (since(t0) > kRunBound) {
                violation(Check::NotTerminal, fmt::format("still {} after {:.0f} s", out.state, kRunBound.count()));
                break;
            }
            clock.sleep_for(std::chrono::milliseconds(100));
        }
        if (!signalled) {
            const auto health = sidecar.get("/health");
            if (!health || health->status != 200) violation(Check::NotAlive, "/health not answered after the run");
            ::kill(sidecar.process().pid(), SIGTERM);
        }
        const auto exit = sidecar.process().wait_exit_within(std::chrono::duration_cast<std::chrono::milliseconds>(kStopBound));
        if (!exit) violation(Check::NotAlive, fmt::format("still running {:.0f} s after SIGTERM", kStopBound.count()));
        else if (*exit != 0) violation(Check::NotAlive, fmt::format("ended with status {} on SIGTERM", *exit));
        out.log = sidecar.process().error_stream();
        if (signalled && out.log.find("Lumenook sidecar shutting down") == std::string::npos && exit && *exit == 0)
            violation(Check::NotAlive, "no clean shutdown line after SIGTERM");
    }  // the sidecar has ended (killed if it had not)
    const auto results = run_results(paths, run_id);
    const bool expect_result = !p.events_dropped;
    if (results.size() > 1 || (expect_result && results.size() != 1))
        violation(Check::NotTerminal, fmt::format("{} run results at the back end", results.size()));
    if (results.size() == 1 && !p.sigterm_at && results[0].value("state", "") != out.state)
        violation(Check::NotTerminal,
                  fmt::format("the back end heard '{}', /status said '{}'", results[0].value("state", ""), out.state));
    if (results.size() == 1) out.state = results[0].value("state", out.state);
    out.report = read_json(dir / "report.json");
    if (expected) check_report(p, *expected, out.report, paths.last_results(run_id), out);
    backend.stop();
    out.took = Seconds(clock.now() - started);
    return out;
}

// ---------------------------------------------------------------- the campaign

struct Args {
    int runs = 50;
    std::uint64_t seed = 0;
    int jobs = 1;
    std::optional<std::uint64_t> only{};
    std::optional<fs::path> keep{};
};

std::optional<Args> parse_args(int argc, char** argv) {
    Args a;
    a.seed = std::random_device{}();
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return std::nullopt;
        const std::string value = argv[++i];
        if (arg == "--runs") a.runs = std::max(1, std::atoi(value.c_str()));
        else if (arg == "--seed") a.seed = std::stoull(value);
        else if (arg == "--jobs") a.jobs = std::clamp(std::atoi(value.c_str()), 1, 4);
        else if (arg == "--only") a.only = std::stoull(value);
        else if (arg == "--keep") a.keep = value;
        else return std::nullopt;
    }
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    const auto args = parse_args(argc, argv);
    if (!args) {
        std::fprintf(stderr, "usage: sidecar_fault_campaign [--runs N] [--seed S] [--jobs J] [--only RUN_SEED] [--keep DIR]\n");
        return 2;
    }
    lumenook::common::RealClock clock;
    const auto started = clock.now();

    // The clean runs: what Drake holds of each job with every value written.
    std::map<std::string, Expected> expected;
    for (const auto& job : kJobs) {
        Plan clean;
        clean.job = &job;
        clean.scenario = read_json(SimulatedSidecar::scenario(job.scenario_file));
        clean.run = read_json(kSource / "testing" / "fake_backend" / "samples" / job.run_file);
        const Outcome o = run_one(clean, nullptr);
        if (o.state != "completed" || !o.violations.empty() || !o.report.is_object()) {
            std::printf("the clean run of job %s ended '%s'\n%s\n", job.name.c_str(), o.state.c_str(), o.log.c_str());
            return 1;
        }
        Expected e{.report = o.report};
        for (const auto& m : clean.scenario["drake"]["return"].value("multi_record", json::array())) {
            auto& list = e.initial[m.at("nav_aid").get<std::string>()];
            for (const auto& r : m.value("records", json::array())) list.push_back(filled(json{{"values", r}}));
        }
        expected[job.name] = std::move(e);
    }

    std::vector<std::uint64_t> seeds;
    if (args->only) seeds.push_back(*args->only);
    else
        for (int i = 0; i < args->runs; ++i) seeds.push_back(args->seed + static_cast<std::uint64_t>(i));
    std::printf("fault campaign: %zu runs, seed %llu, %d at a time\n", seeds.size(),
                static_cast<unsigned long long>(args->seed), args->jobs);
    std::fflush(stdout);

    std::mutex mu;  // guards the figures and the output
    std::map<std::string, int> per_fault, per_state;
    std::map<Check, int> per_check;
    int done = 0;
    Seconds longest{};
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i; (i = next++) < seeds.size();) {
            const Plan plan = make_plan(seeds[i]);
            Outcome o = run_one(plan, &expected.at(plan.job->name));
            std::lock_guard lock(mu);
            ++done;
            for (const Fault f : plan.faults) ++per_fault[fault_name(f)];
            ++per_state[o.state.empty() ? "(none)" : o.state];
            longest = std::max(longest, o.took);
            std::string faults;
            for (const auto& d : plan.described) faults += (faults.empty() ? "" : "; ") + d;
            std::printf("run %d/%zu seed %llu job %s [%s]: %s%s in %.1f s%s\n", done, seeds.size(),
                        static_cast<unsigned long long>(plan.seed), plan.job->name.c_str(), faults.c_str(),
                        o.state.c_str(), o.reason.empty() ? "" : (" (" + o.reason + ")").c_str(), o.took.count(),
                        o.violations.empty() ? "" : " VIOLATION");
            for (const auto& [check, what] : o.violations) {
                ++per_check[check];
                std::printf("  %s: %s\n", check_name(check), what.c_str());
            }
            if (!o.violations.empty() && args->keep) {
                std::error_code ec;
                fs::create_directories(*args->keep, ec);
                const auto stem = *args->keep / fmt::format("run-{}", plan.seed);
                std::ofstream(stem.string() + ".log") << o.log;
                std::ofstream(stem.string() + ".report.json") << o.report.dump(1);
                std::ofstream(stem.string() + ".scenario.json") << plan.scenario.dump(1);
                std::ofstream(stem.string() + ".run.json") << plan.run.dump(1);
            }
            std::fflush(stdout);
        }
    };
    std::vector<std::thread> workers;
    for (int j = 0; j < args->jobs; ++j) workers.emplace_back(work);
    for (auto& w : workers) w.join();

    const Seconds took(clock.now() - started);
    std::string faults, states, checks;
    for (const auto& [name, n] : per_fault) faults += fmt::format(" {}={}", name, n);
    for (const auto& [name, n] : per_state) states += fmt::format(" {}={}", name, n);
    int violations = 0;
    for (const Check c : kChecks) {
        checks += fmt::format("\n  {}: {}", check_name(c), per_check[c]);
        violations += per_check[c];
    }
    std::printf("fault campaign seed %llu: %d runs in %.0f s (longest run %.1f s)\nfaults:%s\nended:%s\nviolations:%s\n",
                static_cast<unsigned long long>(args->seed), done, took.count(), longest.count(), faults.c_str(),
                states.c_str(), checks.c_str());
    return violations == 0 ? 0 : 1;
}
