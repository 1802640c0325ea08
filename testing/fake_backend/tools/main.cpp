// lumenook-fake-backend: the stand-in back end as a program, for the demo.
//
//   lumenook-fake-backend [--run FILE]... [--web-user TOKEN] [--user EMAIL:PASSWORD]...
//                         [--seeded-5xx SEED:PROBABILITY] [--seeded-holds SEED:PROBABILITY:MILLIS]
//                         [--report FILE]
//
// Each FILE holds one run for the sidecar's paths as JSON (run_id, token, client_id, tax_year, job,
// forms, screens, resolve_rows, screenshots_enabled, drake_1040_fresh). --web-user signs a demo
// preparer in for the web front end's own paths under that access token, with two sample clients ready
// for QuikPass, a decision for each, a review summary, and the Document Drop and log telemetry flags on.
// --user adds a desktop sign-in (user id "user-<n>", business "biz-1" "acme" "Acme Tax") for the sign-in
// and Document Drop paths, which are always served; --seeded-5xx makes that share of Document Drop
// requests fail with 503 before they are carried out, repeatably for a seed; --seeded-holds makes that
// share of them carried out with the answer held for MILLIS (a caller killed meanwhile never learns the
// outcome). --report writes, when the program is stopped, what the Document Drop paths stored: one entry
// per stored document with its ids and the SHA-256 of its bytes in the object store. The server binds 127.0.0.1 on
// a free port, prints "listening <base url>" on its first line and serves until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <common/clock.hpp>

#include "testing/auth_paths.hpp"
#include "testing/client_creation_paths.hpp"
#include "testing/document_drop_paths.hpp"
#include "testing/fake_backend.hpp"
#include "testing/sidecar_paths.hpp"
#include "testing/web_paths.hpp"

namespace {

std::string sha256_hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

nlohmann::json stored_report(const lumenook::testing::DocumentDropPaths& paths) {
    auto uploads = nlohmann::json::array();
    for (const auto& upload : paths.stored_uploads()) {
        const auto bytes = paths.stored_bytes(upload);
        uploads.push_back({{"logicalDocumentId", upload.logical_document_id},
                           {"idempotencyKey", upload.idempotency_key},
                           {"sessionId", upload.session_id ? nlohmann::json(*upload.session_id) : nlohmann::json()},
                           {"clientId", upload.client_id ? nlohmann::json(*upload.client_id) : nlohmann::json()},
                           {"sha256", bytes ? nlohmann::json(sha256_hex(*bytes)) : nlohmann::json()}});
    }
    return {{"uploads", uploads}, {"requests", paths.received().size()}};
}

}  // namespace

int main(int argc, char** argv) {
    // Block the stop signals before any server thread starts, so only sigwait below receives them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    lumenook::testing::FakeBackend backend;
    lumenook::testing::SidecarPaths sidecar(backend);
    lumenook::testing::WebPaths web(backend);
    lumenook::testing::ClientCreationPaths client_creation(backend, web);
    auto auth = std::make_shared<lumenook::testing::AuthPaths>(lumenook::common::real_clock());
    lumenook::testing::register_auth_paths(backend, auth);
    lumenook::testing::DocumentDropPaths document_drop(backend, auth);
    int users = 0;
    std::string report_file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--run" && i + 1 < argc) {
            std::ifstream in(argv[++i]);
            const auto run = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
            try {
                sidecar.add_run(lumenook::testing::sidecar_run_from_json(run));
            } catch (const nlohmann::json::exception& e) {
                std::cerr << "lumenook-fake-backend: " << argv[i] << " is not a run: " << e.what() << "\n";
                return 2;
            }
        } else if (arg == "--web-user" && i + 1 < argc) {
            web.sign_in_web_user(argv[++i], {{"id", 7},
                                             {"email", "preparer@example.com"},
                                             {"firstName", "Pat"},
                                             {"lastName", "Preparer"},
                                             {"userType", "preparer"},
                                             {"business", {{"slug", "north-office"}, {"name", "North Office"}}}});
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
        } else if (arg == "--user" && i + 1 < argc) {
            const std::string spec = argv[++i];
            const auto colon = spec.find(':');
            if (colon == std::string::npos) {
                std::cerr << "lumenook-fake-backend: --user takes EMAIL:PASSWORD\n";
                return 2;
            }
            auth->add_user({spec.substr(0, colon), spec.substr(colon + 1), "user-" + std::to_string(++users),
                            {{"biz-1", "acme", "Acme Tax"}}, true});
        } else if (arg == "--seeded-5xx" && i + 1 < argc) {
            const std::string spec = argv[++i];
            const auto colon = spec.find(':');
            document_drop.seed_server_errors(static_cast<std::uint32_t>(std::stoul(spec.substr(0, colon))),
                                             colon == std::string::npos ? 0.1 : std::stod(spec.substr(colon + 1)));
        } else if (arg == "--seeded-holds" && i + 1 < argc) {
            const std::string spec = argv[++i];
            const auto first = spec.find(':');
            const auto second = first == std::string::npos ? std::string::npos : spec.find(':', first + 1);
            if (second == std::string::npos) {
                std::cerr << "lumenook-fake-backend: --seeded-holds takes SEED:PROBABILITY:MILLIS\n";
                return 2;
            }
            document_drop.seed_held_replies(static_cast<std::uint32_t>(std::stoul(spec.substr(0, first))),
                                            std::stod(spec.substr(first + 1, second - first - 1)));
            document_drop.set_hold_for(std::chrono::milliseconds(std::stol(spec.substr(second + 1))));
        } else if (arg == "--report" && i + 1 < argc) {
            report_file = argv[++i];
        } else {
            std::cerr << "usage: lumenook-fake-backend [--run FILE]... [--web-user TOKEN] [--user EMAIL:PASSWORD]... "
                         "[--seeded-5xx SEED:PROBABILITY] [--seeded-holds SEED:PROBABILITY:MILLIS] [--report FILE]\n";
            return 2;
        }
    }
    backend.start();
    std::cout << "listening " << backend.base_url() << std::endl;
    int received = 0;
    sigwait(&stop_signals, &received);
    if (!report_file.empty()) {
        // Written whole to a neighbour and renamed, so a reader never sees half a report.
        const std::string partial = report_file + ".partial";
        std::ofstream(partial) << stored_report(document_drop).dump() << "\n";
        std::rename(partial.c_str(), report_file.c_str());
    }
    backend.stop();
    return 0;
}
