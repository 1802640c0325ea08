#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "logging/filter.hpp"
#include "logging/paths.hpp"
#include "logging/pipeline.hpp"
#include "logging/rotating_file.hpp"
#include "logging/writer.hpp"

#include "support/files.hpp"

namespace lumenook_desktop_lib::logging {
namespace {

namespace fs = std::filesystem;

using test_support::read_file;
using test_support::TempFolder;

void write_bytes(const fs::path& p, std::size_t n, char c = 'x') {
    std::ofstream out(p, std::ios::binary);
    out << std::string(n, c);
}

lumenook::common::SystemTime sample_time() {
    using namespace std::chrono;
    return sys_days{year{2025} / 6 / 1} + hours{8} + minutes{15} + seconds{30} + microseconds{123456};
}

TEST(ReleaseChannel, WordFromTheVariable) {
    struct Case {
        std::optional<std::string> value;
        std::string word;
    };
    const Case cases[] = {
        {std::nullopt, "prod"},
        {"production", "prod"},
        {"dev", "local"},
        {"beta", "beta"},
        {"Production", "Production"},
        {" dev", "dev"},
        {"stage/2", "stage2"},
        {"qa_1-b", "qa_1-b"},
        {"./!?", "local"},
        {"", "local"},
        {"\xff\xfe", "prod"},  // not valid Unicode
    };
    for (const auto& c : cases) {
        EXPECT_EQ(release_channel_of(c.value ? std::optional<std::string_view>(*c.value) : std::nullopt), c.word)
            << (c.value ? *c.value : "<unset>");
    }
}

TEST(ReleaseChannel, ReadFromTheEnvironmentEachTime) {
    ::unsetenv("LUMENOOK_DESKTOP_CHANNEL");
    EXPECT_EQ(log_file_name(kHostLogName), "lumenook-desktop-host-prod.log");
    ::setenv("LUMENOOK_DESKTOP_CHANNEL", "dev", 1);
    EXPECT_EQ(log_file_name(kFrontendLogName), "lumenook-desktop-frontend-local.log");
    ::unsetenv("LUMENOOK_DESKTOP_CHANNEL");
}

TEST(HostLogDir, UnderLocalAppData) {
    ::unsetenv("LOCALAPPDATA");
    EXPECT_FALSE(host_log_dir().has_value());
    EXPECT_EQ(open_log_writer(kHostLogName), nullptr);
    ::setenv("LOCALAPPDATA", "/data/u", 1);
    EXPECT_EQ(host_log_dir(), fs::path("/data/u/Lumenook Desktop/logs"));
    ::unsetenv("LOCALAPPDATA");
}

TEST(LevelFilter, DefaultLetsTheHostDebugAndOthersInfo) {
    const auto filter = LevelFilter::standard();
    struct Case {
        Level level;
        const char* target;
        bool allowed;
    };
    const Case cases[] = {
        {Level::Debug, "lumenook_desktop_lib::commands::logs", true},
        {Level::Debug, "lumenook_desktop_lib", true},
        {Level::Trace, "lumenook_desktop_lib", false},
        {Level::Debug, "lumenook_desktop_libx", false},
        {Level::Debug, "httplib", false},
        {Level::Info, "httplib", true},
        {Level::Debug, "frontend", false},
        {Level::Info, "frontend", true},
    };
    for (const auto& c : cases) EXPECT_EQ(filter.allows(c.level, c.target), c.allowed) << c.target;
}

TEST(LevelFilter, DirectivesAndInvalidText) {
    auto f = LevelFilter::parse("warn, lumenook_desktop_lib=info ,lumenook_desktop_lib::tray=trace");
    ASSERT_TRUE(f.has_value());
    EXPECT_TRUE(f->allows(Level::Trace, "lumenook_desktop_lib::tray"));
    EXPECT_FALSE(f->allows(Level::Debug, "lumenook_desktop_lib::state"));
    EXPECT_TRUE(f->allows(Level::Info, "lumenook_desktop_lib::state"));
    EXPECT_FALSE(f->allows(Level::Info, "other"));
    EXPECT_FALSE(LevelFilter::parse("lumenook_desktop_lib=off")->allows(Level::Error, "lumenook_desktop_lib"));
    for (const char* bad : {"", "loud", "x=loud", "=info", "a b=info"}) EXPECT_FALSE(LevelFilter::parse(bad)) << bad;

    ::setenv(kFilterEnvVar, "error", 1);
    EXPECT_FALSE(LevelFilter::from_env().allows(Level::Warn, "lumenook_desktop_lib"));
    ::setenv(kFilterEnvVar, "not a filter", 1);
    EXPECT_TRUE(LevelFilter::from_env().allows(Level::Debug, "lumenook_desktop_lib"));
    ::unsetenv(kFilterEnvVar);
}

TEST(LineFormat, TimeLevelTargetMessageFields) {
    EXPECT_EQ(format_line(sample_time(), Level::Debug, "lumenook_desktop_lib::commands::logs",
                          "show_sidecar_log_viewer: viewer visible", {}),
              "2025-06-01T08:15:30.123456Z DEBUG lumenook_desktop_lib::commands::logs: show_sidecar_log_viewer: viewer visible\n");
    EXPECT_EQ(format_line(sample_time(), Level::Info, "lumenook_desktop_lib", "Lumenook Desktop starting", {}),
              "2025-06-01T08:15:30.123456Z  INFO lumenook_desktop_lib: Lumenook Desktop starting\n");
    EXPECT_EQ(format_line(sample_time(), Level::Warn, "t", "m", {{"webview_label", "main"}, {"timeout_secs", 15}}),
              "2025-06-01T08:15:30.123456Z  WARN t: m webview_label=main timeout_secs=15\n");
    EXPECT_EQ(format_line(sample_time(), Level::Trace, "t", "m", {}).substr(27, 7), " TRACE ");
    EXPECT_EQ(format_line(sample_time(), Level::Error, "t", "m", {}).substr(27, 7), " ERROR ");
}

TEST(ConsoleColour, OffOnlyForNonEmptyNoColor) {
    ::unsetenv("NO_COLOR");
    EXPECT_TRUE(console_color_from_env());
    ::setenv("NO_COLOR", "", 1);
    EXPECT_TRUE(console_color_from_env());
    ::setenv("NO_COLOR", "1", 1);
    EXPECT_FALSE(console_color_from_env());
    ::unsetenv("NO_COLOR");
    const auto coloured = format_line(sample_time(), Level::Info, "t", "m", {}, true);
    EXPECT_NE(coloured.find("\x1b["), std::string::npos);
    EXPECT_EQ(format_line(sample_time(), Level::Info, "t", "m", {}, false).find('\x1b'), std::string::npos);
}

TEST(Pipeline, RoutesFrontendLinesToTheFrontendFileOnly) {
    TempFolder dir;
    std::ostringstream console;
    {
        PipelineOptions options;
        options.console = &console;
        options.host_file = open_log_writer_in(dir.path(), kHostLogName);
        options.frontend_file = open_log_writer_in(dir.path(), kFrontendLogName);
        ASSERT_TRUE(options.host_file && options.frontend_file);
        LogPipeline pipeline(std::move(options));
        EXPECT_TRUE(pipeline.enabled(Level::Trace, "frontend"));
        EXPECT_FALSE(pipeline.enabled(Level::Debug, "httplib"));
        pipeline.emit(Level::Debug, "frontend", "[app] debug line", {});
        pipeline.emit(Level::Info, "frontend", "[app] info line", {});
        pipeline.emit(Level::Debug, "lumenook_desktop_lib::commands::logs", "host debug", {});
        pipeline.emit(Level::Debug, "httplib", "library debug", {});
        pipeline.emit(Level::Info, "httplib", "library info", {});
    }  // the writers write out their queues
    const auto host = read_file(dir.path() / log_file_name(kHostLogName));
    const auto front = read_file(dir.path() / log_file_name(kFrontendLogName));
    const auto out = console.str();

    auto has = [](const std::string& text, const char* what) { return text.find(what) != std::string::npos; };
    EXPECT_TRUE(has(front, "DEBUG frontend: [app] debug line"));
    EXPECT_TRUE(has(front, " INFO frontend: [app] info line"));
    EXPECT_FALSE(has(front, "host debug"));
    EXPECT_FALSE(has(host, "frontend"));
    EXPECT_TRUE(has(host, "host debug"));
    EXPECT_TRUE(has(host, "library info"));
    EXPECT_FALSE(has(host, "library debug"));
    EXPECT_FALSE(has(out, "debug line"));
    EXPECT_TRUE(has(out, "info line"));
    EXPECT_TRUE(has(out, "host debug"));
    EXPECT_FALSE(has(out, "library debug"));
}

TEST(Pipeline, MissingFilesLeaveTheConsoleWorking) {
    std::ostringstream console;
    PipelineOptions options;
    options.console = &console;
    LogPipeline pipeline(std::move(options));
    pipeline.emit(Level::Info, "lumenook_desktop_lib", "still here", {});
    EXPECT_NE(console.str().find("still here"), std::string::npos);
}

TEST(RotatingLogFile, RotatesBeforeALineThatWouldOverflow) {
    TempFolder dir;
    const auto live = dir.path() / "h.log";
    write_bytes(live, 5'242'000);
    auto file = open_rotating_log_file(live);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->written(), 5'242'000u);
    ASSERT_TRUE(file->write(std::string(1000, 'y')));
    EXPECT_EQ(fs::file_size(dir.path() / "h.log.1"), 5'242'000u);
    EXPECT_EQ(fs::file_size(live), 1000u);
    EXPECT_EQ(file->written(), 1000u);
}

TEST(RotatingLogFile, OversizedLineGoesWholeIntoAnEmptyFile) {
    TempFolder dir;
    const auto live = dir.path() / "h.log";
    auto file = open_rotating_log_file(live);
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write(std::string(6 * 1024 * 1024, 'z')));
    EXPECT_EQ(fs::file_size(live), 6u * 1024 * 1024);
    EXPECT_FALSE(fs::exists(dir.path() / "h.log.1"));
    ASSERT_TRUE(file->write("next\n"));  // the rotation comes before the next line
    EXPECT_EQ(fs::file_size(dir.path() / "h.log.1"), 6u * 1024 * 1024);
    EXPECT_EQ(read_file(live), "next\n");
}

TEST(RotatingLogFile, KeepsThreeOlderFiles) {
    TempFolder dir;
    const auto live = dir.path() / "h.log";
    RotatingLogFile file(platform::make_file_system(), live, nullptr, 0, /*max_bytes=*/4, /*kept=*/3);
    for (const char* line : {"aaaa", "bbbb", "cccc", "dddd", "eeee"}) ASSERT_TRUE(file.write(line));
    EXPECT_EQ(read_file(live), "eeee");
    EXPECT_EQ(read_file(dir.path() / "h.log.1"), "dddd");
    EXPECT_EQ(read_file(dir.path() / "h.log.2"), "cccc");
    EXPECT_EQ(read_file(dir.path() / "h.log.3"), "bbbb");
    EXPECT_FALSE(fs::exists(dir.path() / "h.log.4"));
}

TEST(RotatingLogFile, WritingLinesTogetherRotatesAtTheSamePoints) {
    TempFolder dir;
    const auto live = dir.path() / "h.log";
    RotatingLogFile file(platform::make_file_system(), live, nullptr, 0, /*max_bytes=*/6, /*kept=*/3);
    ASSERT_TRUE(file.write_lines(std::deque<std::string>{"aa", "bb", "cc", "dd", "eeeeeeee", "f"}));
    EXPECT_EQ(read_file(live), "f");
    EXPECT_EQ(read_file(dir.path() / "h.log.1"), "eeeeeeee");
    EXPECT_EQ(read_file(dir.path() / "h.log.2"), "dd");
    EXPECT_EQ(read_file(dir.path() / "h.log.3"), "aabbcc");
}

TEST(LineQueue, DropsLinesWhenFull) {
    LineQueue queue;
    EXPECT_EQ(queue.capacity(), 128'000u);
    for (std::size_t i = 0; i < 128'000; ++i) ASSERT_TRUE(queue.try_push("l"));
    EXPECT_FALSE(queue.try_push("dropped"));
    EXPECT_EQ(queue.size(), 128'000u);
    ASSERT_TRUE(queue.pop().has_value());
    EXPECT_TRUE(queue.try_push("fits again"));
}

TEST(LogWriter, OpensTheChannelNamedFileAndAppends) {
    TempFolder dir;
    ::setenv("LUMENOOK_DESKTOP_CHANNEL", "beta", 1);
    {
        auto writer = open_log_writer_in(dir.path() / "logs", kHostLogName);
        ASSERT_TRUE(writer);
        EXPECT_EQ(writer->path(), dir.path() / "logs" / "lumenook-desktop-host-beta.log");
        writer->enqueue("one\n");
    }
    {
        auto writer = open_log_writer_in(dir.path() / "logs", kHostLogName);
        writer->enqueue("two\n");
    }
    ::unsetenv("LUMENOOK_DESKTOP_CHANNEL");
    EXPECT_EQ(read_file(dir.path() / "logs" / "lumenook-desktop-host-beta.log"), "one\ntwo\n");
}

}  // namespace
}  // namespace lumenook_desktop_lib::logging
