// lumenook-fake-backend as a program: its command line, and the state it keeps in --state across a
// restart, also one that follows a kill -9.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stand_in_support.hpp"

extern char** environ;

namespace lumenook::testing {
namespace {

using namespace stand_in_test;
using namespace std::chrono_literals;

// The program started with `arguments`, its output read from pipes; ended by its pid.
class Program {
public:
    explicit Program(const std::vector<std::string>& arguments) {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<std::string> all = {LUMENOOK_FAKE_BACKEND_PROGRAM};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
        if (spawned != 0) throw std::runtime_error("the program did not start");
    }
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The next line of standard output, waiting at most `limit`; none when the program ended first.
    std::optional<std::string> line(std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (const auto at = out_text_.find('\n'); at != std::string::npos) {
                auto text = out_text_.substr(0, at);
                out_text_.erase(0, at + 1);
                return text;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !read_some(out_, out_text_, static_cast<int>(left.count()))) return std::nullopt;
        }
    }
    // Waits for the program's end (after `signal`, when given); its exit code, and its standard error.
    int wait(int signal = 0) {
        if (signal != 0) ::kill(pid_, signal);
        while (read_some(err_, err_text_, 10'000)) {
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string all_output() {
        while (read_some(out_, out_text_, 10'000)) {
        }
        return out_text_;
    }
    const std::string& errors() const { return err_text_; }

private:
    // Appends what `fd` gives within `ms`; false at its end or on time-out.
    static bool read_some(int fd, std::string& into, int ms) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return false;
        char buffer[4096];
        const auto n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        into.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string out_text_;
    std::string err_text_;
};

int port_of(const std::string& listening) { return std::stoi(listening.substr(listening.rfind(':') + 1)); }

TEST(FakeBackendProgram, ItsCommandLineIsExplainedAndBadArgumentsNamed) {
    Program help({"--help"});
    EXPECT_EQ(help.wait(), 0);
    // Read after the end: all that was printed is in the pipe.
    const auto usage = help.all_output();
    for (const char* option : {"--practice", "--state", "--port", "--run", "--user", "--web-user", "--report"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;

    struct Case {
        std::vector<std::string> arguments;
        const char* says;
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--state"}, "--state needs a FILE"},
        {{"--port", "http"}, "--port takes a port number"},
        {{"--port", "70000"}, "--port takes a port number"},
        {{"--user", "no-colon"}, "--user takes EMAIL:PASSWORD"},
        {{"--seeded-5xx", "7:1.5"}, "a probability from 0 to 1, not '1.5'"},
        {{"--seeded-holds", "7:0.5"}, "--seeded-holds takes SEED:PROBABILITY:MILLIS"},
        {{"--practice", "/nonexistent/practice.json"}, "/nonexistent/practice.json cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        Program bad(c.arguments);
        EXPECT_EQ(bad.wait(), 2);
        EXPECT_NE(bad.errors().find(c.says), std::string::npos) << bad.errors();
        EXPECT_NE(bad.errors().find("--help"), std::string::npos) << bad.errors();
    }
}

// The business a window names comes from the sign-in (the Document Drop window, through the host's
// stored sign-in) or from the page's token check (the main window): for a --user sign-in both are the
// stand-in's one business, the same as the page's preparer of --web-user.
TEST(FakeBackendProgram, EverySignInWorksInTheOneBusinessOfTheStandIn) {
    Program program({"--user", "lee@example.com:pw-1", "--web-user", "tok-web-1"});
    const auto listening = program.line();
    ASSERT_TRUE(listening && listening->rfind("listening http://127.0.0.1:", 0) == 0) << program.errors();
    Caller call(port_of(*listening));
    const auto signed_in = call.post("/api/desktop/auth/login/", {{"email", "lee@example.com"}, {"password", "pw-1"}, {"device_id", kDevice}});
    ASSERT_EQ(signed_in.status, 200) << signed_in.body.dump();
    EXPECT_EQ(signed_in.body.value("business_name", ""), "North Office") << signed_in.body.dump();
    EXPECT_EQ(signed_in.body.value("business_slug", ""), "north-office") << signed_in.body.dump();

    const auto desktop_user = call.get("/api/auth/token/check/", signed_in.body.value("access_token", ""));
    ASSERT_EQ(desktop_user.status, 200) << desktop_user.body.dump();
    const auto web_user = call.get("/api/auth/token/check/", "tok-web-1");
    ASSERT_EQ(web_user.status, 200) << web_user.body.dump();
    for (const auto* answer : {&desktop_user, &web_user}) {
        EXPECT_EQ(answer->body.value(nlohmann::json::json_pointer("/content/user/business"), nlohmann::json()),
                  (nlohmann::json{{"slug", "north-office"}, {"name", "North Office"}}))
            << answer->body.dump();
    }
    EXPECT_EQ(program.wait(SIGTERM), 0) << program.errors();
}

// Signed in, a device registered and the pair refreshed, and the program killed -9 before the caller
// kept the refresh's answer (the state is written before each answer goes out): the next start knows
// the sign-in and the device, and makes the lost answer good with a new pair (the lost one revoked);
// a clean stop keeps the state too.
TEST(FakeBackendProgram, TheStateFileKeepsTheSignInAcrossAKillAndRestarts) {
    const ScratchFolder folder("program");
    const auto state = (folder.path() / "state.json").string();
    const std::vector<std::string> arguments = {"--practice", sample_practice_file().string(), "--state", state};
    const auto started = [](Program& program) {
        const auto listening = program.line();
        EXPECT_TRUE(listening && listening->rfind("listening http://127.0.0.1:", 0) == 0) << program.errors();
        return Caller(listening ? port_of(*listening) : 0);
    };
    nlohmann::json signed_in, lost, made_good;
    {
        Program first(arguments);
        auto call = started(first);
        EXPECT_EQ(first.line(), std::string("sign-in: ") + kSampleEmail + " / " + kSamplePassword);
        signed_in = call.sign_in();
        ASSERT_EQ(call.post("/api/desktop/devices/register/", {{"device_id", kDevice}}, signed_in["access_token"]).status, 201);
        lost = call.refresh(signed_in["refresh_token"]).body;
        ASSERT_TRUE(lost.contains("refresh_token"));
        EXPECT_EQ(first.wait(SIGKILL), 128 + SIGKILL);
    }
    {
        Program second(arguments);
        auto call = started(second);
        EXPECT_EQ(call.get("/api/auth/token/check/", signed_in["access_token"]).status, 200);
        made_good = call.refresh(signed_in["refresh_token"]).body;
        ASSERT_TRUE(made_good.contains("refresh_token"));
        EXPECT_NE(made_good["refresh_token"], lost["refresh_token"]);
        EXPECT_EQ(call.get("/api/desktop/devices/health/", lost["access_token"]).status, 401) << "the lost pair is revoked";
        EXPECT_EQ(call.get("/api/desktop/devices/health/", made_good["access_token"]).status, 200);
        EXPECT_EQ(second.wait(SIGTERM), 0) << second.errors();
    }
    {
        Program third(arguments);
        auto call = started(third);
        EXPECT_EQ(call.refresh(signed_in["refresh_token"]).status, 401) << "the new pair was used before the restart";
        EXPECT_EQ(call.refresh(lost["refresh_token"]).status, 401);
        EXPECT_EQ(call.refresh(made_good["refresh_token"]).status, 200);
        EXPECT_EQ(third.wait(SIGINT), 0) << third.errors();
    }

    // A state file this program did not write is not used.
    std::ofstream(state) << R"({"version": 99})";
    Program refused(arguments);
    EXPECT_EQ(refused.wait(), 2);
    EXPECT_NE(refused.errors().find("was not used"), std::string::npos) << refused.errors();
}

}  // namespace
}  // namespace lumenook::testing
