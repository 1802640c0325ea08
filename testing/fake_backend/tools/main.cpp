// lumenook-fake-backend: the stand-in back end as a program, for the demo and for development against
// the desktop program (README.md beside this folder). `--help` prints the options.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <common/clock.hpp>
#include <common/digest.hpp>

#include "testing/practice.hpp"
#include "testing/state_file.hpp"
#include "testing/whole_backend.hpp"

namespace {

using lumenook::testing::WholeBackend;

// The one business of the stand-in, the sample practice's: the desktop sign-ins of --user and the
// page's preparer of --web-user work in it too, so that every window names the same business.
const lumenook::testing::FakeBusiness kBusiness{"biz-north-office", "north-office", "North Office"};

constexpr const char* kUsage = R"(usage: lumenook-fake-backend [OPTION]...

The Lumenook back end's stand-in: every path the desktop program, its pages and its sidecar call,
served over plain HTTP on 127.0.0.1, with the pages of the desktop program (origin lumenook://app)
allowed across origins. Prints "listening <base url>" on its first line and serves until SIGINT or
SIGTERM. State is kept in memory, and in FILE with --state.

  --practice FILE      the sample practice of FILE (testing/fake_backend/samples/practice.json): its
                       account signs in on the desktop and the web paths, its clients fill both
                       client lists, and a QuikPass run created for a client carries that client's
                       forms. Prints "sign-in: <email> / <password>" on the second line.
  --state FILE         keeps everything requests changed in FILE, rewritten whole after each change,
                       and starts from it when it exists (sign-ins, runs, uploads, tickets...)
  --port PORT          binds PORT instead of a free port
  --run FILE           serves the run of FILE to the sidecar (run_id, token, client_id, tax_year, job,
                       forms, screens, resolve_rows, screenshots_enabled, drake_1040_fresh); repeatable
  --user EMAIL:PASSWORD
                       adds a desktop sign-in (user "user-<n>" of the business North Office), which
                       the web paths also accept, as the page is handed the desktop's token;
                       repeatable
  --web-user TOKEN     signs a demo preparer in on the web paths under the access token TOKEN, with two
                       sample clients, their decisions and a review summary
  --seeded-5xx SEED:PROBABILITY
                       that share of Document Drop requests fails with 503 before it is carried out,
                       the same way for a seed
  --seeded-holds SEED:PROBABILITY:MILLIS
                       that share of Document Drop requests is carried out with the answer held for
                       MILLIS
  --report FILE        writes, when stopped, what the Document Drop paths stored (each document's ids
                       and the SHA-256 of its bytes)
  --help               prints this
)";

// A command line that cannot be served: the message says which option and why.
struct BadArguments {
    std::string message;
};

template <class Number>
Number number_of(std::string_view text, const std::string& option, const char* what) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw BadArguments{option + " takes " + what + ", not '" + std::string(text) + "'"};
    return value;
}

double probability_of(std::string_view text, const std::string& option) {
    const char* what = "a probability from 0 to 1";
    const auto value = number_of<double>(text, option, what);
    if (!(value >= 0 && value <= 1)) throw BadArguments{option + " takes " + what + ", not '" + std::string(text) + "'"};
    return value;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t from = 0;;) {
        const auto at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return parts;
        from = at + 1;
    }
}

nlohmann::json stored_report(const lumenook::testing::DocumentDropPaths& paths) {
    auto uploads = nlohmann::json::array();
    for (const auto& upload : paths.stored_uploads()) {
        const auto bytes = paths.stored_bytes(upload);
        const auto digest = bytes ? lumenook::common::digest_of(lumenook::common::DigestAlgorithm::Sha256, *bytes)
                                  : tl::expected<std::string, std::string>(tl::unexpect, "no bytes");
        uploads.push_back({{"logicalDocumentId", upload.logical_document_id},
                           {"idempotencyKey", upload.idempotency_key},
                           {"sessionId", upload.session_id ? nlohmann::json(*upload.session_id) : nlohmann::json()},
                           {"clientId", upload.client_id ? nlohmann::json(*upload.client_id) : nlohmann::json()},
                           {"sha256", digest ? nlohmann::json(lumenook::common::lower_hex(*digest)) : nlohmann::json()}});
    }
    return {{"uploads", uploads}, {"requests", paths.received().size()}};
}

void add_web_user(WholeBackend& stand_in, const std::string& token) {
    auto& web = stand_in.web;
    web.sign_in_web_user(token, {{"id", 7},
                                 {"email", "preparer@example.com"},
                                 {"firstName", "Pat"},
                                 {"lastName", "Preparer"},
                                 {"userType", "preparer"},
                                 {"business", {{"slug", kBusiness.slug}, {"name", kBusiness.name}}}});
    web.set_feature_flags({{"DOCUMENT_DROP_ENABLED", true}, {"LOG_TELEMETRY", false}});
    web.add_client({{"id", "c-101"}, {"firstName", "Alex"}, {"lastName", "Rivera"}, {"email", "alex@example.com"}, {"taxYear", 2025},
                    {"quikPassReady", true}, {"quikPassMissing", nlohmann::json::array()}});
    web.add_client({{"id", "c-102"}, {"firstName", "Sam"}, {"lastName", "Okafor"}, {"email", "sam@example.com"}, {"taxYear", 2025},
                    {"quikPassReady", true}, {"quikPassMissing", nlohmann::json::array()}});
    for (const auto& [id, name] : {std::pair{"c-101", "Alex Rivera"}, std::pair{"c-102", "Sam Okafor"}}) {
        web.add_decision({{"id", std::string("d-") + id}, {"clientId", id}, {"clientName", name},
                          {"actionText", std::string("Build ") + name + "'s return"}, {"actionType", "start_return"},
                          {"platform", "drake_desktop"}, {"taxYear", 2025}, {"pipelineStage", "ready_to_run"},
                          {"createdAt", "2099-01-01T00:00:00Z"}});
    }
    web.set_review_summary("c-101", 2025, {{"estimatedRefund", 1840}, {"taxComputed", true}, {"taxYear", 2025},
                                           {"totalIncome", 52000}, {"taxableIncome", 37400}, {"totalTax", 4210},
                                           {"totalPayments", 6050},
                                           {"incomeByDocument", {{{"extractionId", "e1"}, {"code", "W-2"}, {"name", "Acme Corp"},
                                                                  {"amount", 52000}, {"withholding", 6050}}}}});
}

struct Options {
    int port = 0;
    std::optional<std::string> state_file;
    std::optional<std::string> report_file;
    std::optional<lumenook::testing::Practice> practice;
    bool help = false;
};

// Reads the command line into `stand_in` and the options; throws BadArguments.
Options configure(int argc, char** argv, WholeBackend& stand_in) {
    Options options;
    int users = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        static const std::vector<std::pair<std::string, const char*>> kTakesValue = {
            {"--practice", "a FILE"}, {"--state", "a FILE"}, {"--port", "a PORT"}, {"--run", "a FILE"},
            {"--user", "EMAIL:PASSWORD"}, {"--web-user", "a TOKEN"}, {"--seeded-5xx", "SEED:PROBABILITY"},
            {"--seeded-holds", "SEED:PROBABILITY:MILLIS"}, {"--report", "a FILE"}};
        const auto known = std::find_if(kTakesValue.begin(), kTakesValue.end(), [&](const auto& o) { return o.first == arg; });
        if (known == kTakesValue.end()) throw BadArguments{"unknown option '" + arg + "'"};
        if (i + 1 >= argc) throw BadArguments{arg + " needs " + known->second};
        const std::string value = argv[++i];
        if (arg == "--practice") {
            auto practice = lumenook::testing::read_practice(value);
            if (!practice) throw BadArguments{practice.error()};
            stand_in.add_practice(*practice);
            options.practice = std::move(*practice);
        } else if (arg == "--state") {
            options.state_file = value;
        } else if (arg == "--port") {
            options.port = number_of<std::uint16_t>(value, arg, "a port number from 0 to 65535");
        } else if (arg == "--run") {
            std::ifstream in(value);
            const auto run = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
            try {
                stand_in.sidecar.add_run(lumenook::testing::sidecar_run_from_json(run));
            } catch (const nlohmann::json::exception& e) {
                throw BadArguments{value + " is not a run: " + e.what()};
            }
        } else if (arg == "--web-user") {
            add_web_user(stand_in, value);
        } else if (arg == "--user") {
            const auto colon = value.find(':');
            if (colon == std::string::npos || colon == 0) throw BadArguments{"--user takes EMAIL:PASSWORD"};
            const std::string email = value.substr(0, colon), user_id = "user-" + std::to_string(++users);
            stand_in.auth->add_user({email, value.substr(colon + 1), user_id, {kBusiness}, true});
            stand_in.web.accept_account(stand_in.auth, email, {{"id", user_id}, {"firstName", ""}, {"lastName", ""}, {"userType", "preparer"}});
        } else if (arg == "--seeded-5xx") {
            const auto parts = split(value, ':');
            if (parts.size() != 2) throw BadArguments{"--seeded-5xx takes SEED:PROBABILITY"};
            stand_in.document_drop.seed_server_errors(number_of<std::uint32_t>(parts[0], arg, "a whole SEED"),
                                                      probability_of(parts[1], arg));
        } else if (arg == "--seeded-holds") {
            const auto parts = split(value, ':');
            if (parts.size() != 3) throw BadArguments{"--seeded-holds takes SEED:PROBABILITY:MILLIS"};
            stand_in.document_drop.seed_held_replies(number_of<std::uint32_t>(parts[0], arg, "a whole SEED"),
                                                     probability_of(parts[1], arg));
            stand_in.document_drop.set_hold_for(std::chrono::milliseconds(number_of<std::uint32_t>(parts[2], arg, "whole MILLIS")));
        } else if (arg == "--report") {
            options.report_file = value;
        }
    }
    return options;
}

void write_report(const std::string& file, const lumenook::testing::DocumentDropPaths& paths) {
    // Written whole to a neighbour and renamed, so a reader never sees half a report.
    const std::string partial = file + ".partial";
    std::ofstream(partial) << stored_report(paths).dump() << "\n";
    std::rename(partial.c_str(), file.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    // Block the stop signals before any server thread starts, so only sigwait below receives them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    WholeBackend stand_in(lumenook::common::real_clock());
    Options options;
    try {
        options = configure(argc, argv, stand_in);
    } catch (const BadArguments& bad) {
        std::cerr << "lumenook-fake-backend: " << bad.message << "\nTry 'lumenook-fake-backend --help'.\n";
        return 2;
    }
    if (options.help) {
        std::cout << kUsage;
        return 0;
    }
    if (options.state_file) {
        const auto& file = *options.state_file;
        auto saved = lumenook::testing::read_state_file(file);
        if (!saved) {
            std::cerr << "lumenook-fake-backend: --state: " << saved.error() << "\n";
            return 2;
        }
        if (*saved) {
            if (auto restored = stand_in.restore(**saved); !restored) {
                std::cerr << "lumenook-fake-backend: --state: " << file << " was not used: " << restored.error() << "\n";
                return 2;
            }
        }
        stand_in.core.on_change([&stand_in, file] {
            if (auto saved_now = stand_in.save_state(file); !saved_now)
                std::cerr << "lumenook-fake-backend: the state was not kept: " << saved_now.error() << std::endl;
        });
    }
    stand_in.core.allow_cross_origin(lumenook::testing::kHostPageOrigin);
    try {
        stand_in.core.start(options.port);
    } catch (const std::exception& e) {
        std::cerr << "lumenook-fake-backend: " << e.what() << "\n";
        return 1;
    }
    std::cout << "listening " << stand_in.core.base_url() << "\n";
    if (options.practice) {
        const auto& account = options.practice->account;
        std::cout << "sign-in: " << account.email << " / " << account.password << "\n";
    }
    std::cout << std::flush;

    int received = 0;
    sigwait(&stop_signals, &received);
    stand_in.core.stop();
    if (options.report_file) write_report(*options.report_file, stand_in.document_drop);
    if (options.state_file) {
        if (auto saved = stand_in.save_state(*options.state_file); !saved) {
            std::cerr << "lumenook-fake-backend: the state was not kept: " << saved.error() << "\n";
            return 1;
        }
    }
    return 0;
}
