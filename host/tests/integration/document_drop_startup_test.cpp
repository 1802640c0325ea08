// The host program opens the Document Drop database at start-up and reports the outcome in its setup.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "../unit/document_drop_test_support.hpp"
#include "document_drop/db.hpp"
#include "support/test_processes.hpp"

using document_drop_test::TempDir;
namespace fs = std::filesystem;

namespace {

struct Outcome {
    int exit_code = -1;
    std::string output;
};

// Runs the host with stdin at end of input (an exit request once setup is done); `local_app_data`
// absent runs it without LOCALAPPDATA.
Outcome run_host(const fs::path& work, const std::optional<fs::path>& local_app_data) {
    const fs::path out = work / "host.out";
    const auto host = lumenook_desktop_lib::test_support::install_host_alone(work);
    const pid_t pid = fork();
    if (pid == 0) {
        if (local_app_data) ::setenv("LOCALAPPDATA", local_app_data->c_str(), 1);
        else ::unsetenv("LOCALAPPDATA");
        ::setenv("HOME", work.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (work / "xdg").c_str(), 1);
        if (::chdir(work.c_str()) != 0) _exit(126);
        const int in = ::open("/dev/null", O_RDONLY);
        const int sink = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(sink, 1);
        ::dup2(sink, 2);
        ::execl(host.c_str(), host.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    Outcome outcome;
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    outcome.output = text.str();
    return outcome;
}

}  // namespace

TEST(DocumentDropStartup, OpensTheDatabaseAndReportsItInSetup) {
    TempDir dir;
    const auto result = run_host(dir.path(), dir.path() / "appdata");
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_NE(result.output.find("Document Drop database ready"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(
                  "schema_version=" + std::to_string(lumenook_desktop_lib::document_drop::db::DOCUMENT_DROP_SQLITE_SCHEMA_VERSION)), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("Document Drop persistence initialized"), std::string::npos) << result.output;
    EXPECT_TRUE(fs::exists(dir.path() / "appdata" / "Lumenook Desktop" / "drop" / "lumenook.db"));
}

TEST(DocumentDropStartup, WithoutAppDataTheHostStartsWithoutPersistence) {
    TempDir dir;
    const auto result = run_host(dir.path(), std::nullopt);
    EXPECT_EQ(result.exit_code, 0) << result.output;
    EXPECT_NE(result.output.find("Document Drop paths unavailable: app data root not resolved"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("failure_code=paths_unavailable"), std::string::npos) << result.output;
    EXPECT_FALSE(fs::exists(dir.path() / "Lumenook Desktop"));
}
