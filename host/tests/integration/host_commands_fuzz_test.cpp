// Every command of the real host program called with hostile and careless arguments through the
// control channel, signed in against the stand-in back end: wrong types, huge and negative numbers,
// texts with line breaks, NUL and quotes, paths out of every folder, deep and large values. The
// arguments a command asks for are learnt from its own refusals ("invalid args `<key>`", "missing
// field `<name>`"), so later calls reach past the first check. Every call must be answered (an answer
// line that reads, within the 20 s a call may take) and the host must still answer at the end.
//
// LUMENOOK_FUZZ_ROUNDS sets the number of rounds (1 by default; each round calls every command 8
// times); the last line of the output gives the figures.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "../unit/document_drop_test_support.hpp"
#include "headless_host_program.hpp"
#include "lib.hpp"
#include "support/controlled_program.hpp"
#include "support/private_secret_service.hpp"
#include "support/test_account.hpp"
#include "support/test_processes.hpp"

namespace command_fuzz_test {

using namespace std::chrono_literals;
using document_drop_test::TempDir;
using nlohmann::ordered_json;
namespace fs = std::filesystem;
namespace support = lumenook_desktop_lib::test_support;

using lumenook_desktop_lib::test_support::kEmail;
using lumenook_desktop_lib::test_support::kPassword;

constexpr int kCallsPerCommand = 8;

bool answered(const ordered_json& answer) { return answer.is_object() && answer.contains("ok"); }

// Values a careless page or a hostile one sends.
class HostileValues {
public:
    explicit HostileValues(std::uint32_t seed) : random_(seed) {}

    ordered_json any(const std::set<std::string>& fields, int depth = 0) {
        switch (pick(depth < 3 ? 7 : 5)) {
            case 0: return nullptr;
            case 1: return pick(2) == 1;
            case 2: return number();
            case 3: return text();
            case 4: return pick(2) ? ordered_json(text()) : ordered_json(number());
            case 5: {
                ordered_json list = ordered_json::array();
                for (int i = pick(4); i > 0; --i) list.push_back(any(fields, depth + 1));
                return list;
            }
            default: return object(fields, depth + 1);
        }
    }

    // An object of some of the fields learnt so far, each with any value, and now and then one more.
    ordered_json object(const std::set<std::string>& fields, int depth = 0) {
        ordered_json out = ordered_json::object();
        for (const auto& field : fields)
            if (pick(4) != 0) out[field] = any(fields, depth + 1);
        if (pick(3) == 0) out[text()] = any(fields, depth + 1);
        return out;
    }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

private:
    ordered_json number() {
        static const std::vector<ordered_json> numbers{0, -1, 1, 7, 2024, 1990, 2147483647, -2147483648,
                                                       99999999999LL, 9007199254740993LL, INT64_MIN,
                                                       UINT64_MAX, 1e308, -1e308, 0.5, -0.0, 65536};
        return numbers[std::size_t(pick(int(numbers.size())))];
    }
    std::string text() {
        static const std::vector<std::string> texts{
            "", " ", "a", "C:\\Windows\\System32\\config\\SAM", "../../../../etc/passwd", "/etc/shadow",
            "\\\\server\\share\\x.pdf", "line\r\nbreak", std::string("nul\0inside", 10), "\"quoted' `back`",
            "https://lumenook.com/path", "https://lumenook.com:99999999999/", "http://127.0.0.1:1/", "javascript:alert(1)",
            "file:///etc/passwd", "CON", "COM1.txt", "trailing. ", "00000000-0000-0000-0000-000000000000",
            "ffffffff-ffff-ffff-ffff-ffffffffffff", "123-45-6789", "DROP TABLE local_files; --", "%s%n%x",
            "\u202e\u0000\ufeff", std::string(70'000, 'A'), std::string(300, '/'),
            "keep_local", "remove_after_handoff", "watching", "main", "document-drop", "inbox", "new_client"};
        return texts[std::size_t(pick(int(texts.size())))];
    }

    std::mt19937 random_;
};

// What a command asked for when it refused: the top-level key, and the fields its records want.
struct Learnt {
    std::set<std::string> keys;
    std::set<std::string> fields;
};

void learn(Learnt& learnt, const ordered_json& answer) {
    if (!answer.is_object() || answer.value("ok", true) || !answer["value"].is_string()) return;
    const auto message = answer["value"].get<std::string>();
    static const std::regex key(R"(^invalid args `([A-Za-z0-9_]+)`)");
    static const std::regex field(R"((?:missing|unknown) field `([A-Za-z0-9_]+)`)");
    std::smatch found;
    if (std::regex_search(message, found, key)) learnt.keys.insert(found[1]);
    for (std::sregex_iterator it(message.begin(), message.end(), field), end; it != end; ++it)
        learnt.fields.insert((*it)[1]);
}

struct Figures {
    std::size_t commands = 0;
    std::size_t calls = 0;
    std::size_t refused = 0;  // answered with ok false
    std::chrono::milliseconds slowest{0};
    std::string slowest_command;
};

class HostCommandsFuzz : public ::testing::Test {
protected:
    static void SetUpTestSuite() { support::PrivateSecretService::start(); }

    void SetUp() override {
        if (!support::PrivateSecretService::skip_reason().empty())
            GTEST_SKIP() << support::PrivateSecretService::skip_reason();
        exe_ = support::install_headless_host(home_.path());
    }

    std::unique_ptr<support::ControlledProgram> start_host(const std::string& backend) {
        return support::start_headless_host(exe_, home_.path(), backend);
    }

    TempDir home_;
    fs::path exe_;
};

TEST_F(HostCommandsFuzz, EveryCommandAnswersEveryHostileCall) {
    int rounds = 1;
    if (const char* value = std::getenv("LUMENOOK_FUZZ_ROUNDS")) rounds = std::max(1, std::atoi(value));
    const std::uint32_t seed = 20260117;
    HostileValues values(seed);

    const std::string users = std::string(kEmail) + ":" + kPassword;
    support::ControlledProgram backend(support::built_program("LUMENOOK_FAKE_BACKEND", "lumenook-fake-backend"), {},
                                       {"--user", users}, home_.path());
    const std::string base_url = backend.first_line_after("listening ", 10s);
    ASSERT_FALSE(base_url.empty()) << "the stand-in back end did not start";
    auto host = start_host(base_url);
    ASSERT_TRUE(host->started());

    auto names = lumenook_desktop_lib::build_command_table()->names();
    // The browser sign-in waits minutes for a person in the browser, by design, and the other sign-ins
    // wait behind it.
    std::erase(names, "desktop_google_login");
    std::sort(names.begin(), names.end());
    std::map<std::string, Learnt> learnt;
    Figures figures;
    figures.commands = names.size();
    const auto sign_in = [&] {
        return host->call("desktop_login",
                          {{"credentials", {{"email", kEmail}, {"password", kPassword}, {"businessSlug", nullptr}}}});
    };
    for (int round = 0; round < rounds; ++round) {
        // A call of the round may have signed out: the round starts signed in.
        const auto login = sign_in();
        ASSERT_TRUE(answered(login)) << login.dump();
        for (const auto& name : names) {
            for (int i = 0; i < kCallsPerCommand; ++i) {
                auto& known = learnt[name];
                ordered_json args = ordered_json::object();
                for (const auto& key : known.keys)
                    if (values.pick(5) != 0) args[key] = values.pick(2) ? values.object(known.fields) : values.any(known.fields);
                if (i == 0) args = ordered_json::object();  // the first call learns the first key
                const auto started = std::chrono::steady_clock::now();
                const auto answer = host->call(name, args);
                const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
                ++figures.calls;
                if (!answered(answer)) {
                    // Later answers would no longer match their calls: the run ends here.
                    FAIL() << name << " did not answer " << args.dump().substr(0, 300) << ": " << answer.dump();
                }
                if (!answer["ok"].get<bool>()) ++figures.refused;
                if (took > figures.slowest) {
                    figures.slowest = took;
                    figures.slowest_command = name;
                }
                learn(known, answer);
            }
            host->drain_output();
        }
    }
    const auto alive = host->call("get_auth_state");
    EXPECT_TRUE(answered(alive)) << "the host stopped answering";
    host->kill_now();
    backend.terminate_and_wait();
    fmt::print("command fuzz: {} commands, {} calls, every one answered, {} refused, slowest {} ms ({})\n",
               figures.commands, figures.calls, figures.refused, figures.slowest.count(), figures.slowest_command);
}

}  // namespace command_fuzz_test
