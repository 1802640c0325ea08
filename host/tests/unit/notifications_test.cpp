// The run notification, the alert chime and the clip it plays.
#include "commands/notifications.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include <common/digest.hpp>

#include "commands/chime_clip.hpp"
#include "support/app_harness.hpp"
#include "support/log_capture.hpp"
#include "support/test_processes.hpp"

namespace lumenook_desktop_lib {
namespace {

using platform::Json;
using testing::AppHarness;
using testing::LogCapture;

// The clip's power at one frequency (Goertzel), per sample.
double power_at(const platform::PcmClip& clip, double frequency) {
    const double k = 2 * std::cos(2 * std::numbers::pi * frequency / clip.sample_rate);
    double s1 = 0, s2 = 0;
    for (const auto sample : clip.samples) {
        const double s = sample + k * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / double(clip.samples.size());
}

TEST(AlertChime, TheClipIsAShortSoftChord) {
    const auto bytes = commands::notifications::run_alert_chime_wav();
    ASSERT_EQ(bytes.size(), 39734u);
    const auto le32 = [&](std::size_t at) {
        return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 | std::uint32_t(bytes[at + 2]) << 16 |
               std::uint32_t(bytes[at + 3]) << 24;
    };
    EXPECT_EQ(le32(4), 39726u);
    EXPECT_EQ(le32(16), 16u);  // the format chunk
    EXPECT_EQ(le32(28), 88200u);
    EXPECT_EQ(le32(40), 39690u);
    const auto clip = platform::decode_wav(bytes);
    ASSERT_TRUE(clip) << clip.error().message;
    EXPECT_EQ(clip->sample_rate, 44100u);
    EXPECT_EQ(clip->channels, 1u);
    ASSERT_EQ(clip->samples.size(), 19845u);
    EXPECT_EQ(clip->samples.front(), 0);
    const auto peak = std::max_element(clip->samples.begin(), clip->samples.end(),
                                       [](auto a, auto b) { return std::abs(a) < std::abs(b); });
    EXPECT_EQ(std::abs(*peak), 10082);
    EXPECT_NEAR(double(peak - clip->samples.begin()) / 44100, 0.12, 0.01);
    for (std::size_t i = clip->samples.size() - 50; i < clip->samples.size(); ++i) EXPECT_LT(std::abs(clip->samples[i]), 50);
    const double off_chord = std::max(power_at(*clip, 440), power_at(*clip, 1000));
    for (const double note : {523.0, 659.0, 784.0}) EXPECT_GT(power_at(*clip, note), 100 * off_chord) << note;
}

// The build makes the clip from its script; these are the bytes the program has always played, so a
// change in the script, or in the arithmetic of the Python that runs it, shows here.
TEST(AlertChime, TheBuildMakesTheSameClipItAlwaysPlayed) {
    const auto bytes = commands::notifications::run_alert_chime_wav();
    const auto digest = lumenook::common::digest_of(lumenook::common::DigestAlgorithm::Sha256,
                                                    {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    ASSERT_TRUE(digest) << digest.error();
    EXPECT_EQ(lumenook::common::lower_hex(*digest), "f3f93d795cfd0261092e9b4c5e3c86b2afd098f32ec9d9bb0b694669413a09fd");
}

TEST(AlertChime, TheDecoderRefusesWhatItCannotPlay) {
    const auto good = commands::notifications::run_alert_chime_wav();
    std::vector<std::uint8_t> bytes(good.begin(), good.end());
    EXPECT_FALSE(platform::decode_wav(std::span(bytes).first(30)));
    auto not_pcm = bytes;
    not_pcm[20] = 3;
    EXPECT_EQ(platform::decode_wav(not_pcm).error().message, "not PCM");
    auto long_data = bytes;
    long_data[41] = 0xff;  // the data chunk claims more than the clip holds
    EXPECT_EQ(platform::decode_wav(long_data).error().message, "a chunk runs past the clip");
}

struct ChimeCase {
    std::string name;
    std::function<void(platform::FakeAudioOutput&)> arrange;
    std::vector<std::string> warnings;
    std::size_t played;
};

TEST(AlertChime, AnswersAtOnceAndEveryFailureIsOnlyAWarning) {
    const ChimeCase cases[] = {
        {"a device", [](platform::FakeAudioOutput&) {}, {}, 1},
        {"no device", [](platform::FakeAudioOutput& o) { o.set_no_device(true); },
         {"play_run_alert_chime: no audio output device available"}, 0},
        {"no sink", [](platform::FakeAudioOutput& o) { o.set_sink_refused(true); },
         {"play_run_alert_chime: failed to open audio sink"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto logs = LogCapture::install();
        auto output = std::make_shared<platform::FakeAudioOutput>();
        c.arrange(*output);
        AppHarness h;
        h.app().manage(std::make_shared<commands::notifications::ChimeService>(output));
        output->hold();
        EXPECT_EQ(h.call("play_run_alert_chime").value, nullptr) << "answered while the chime still plays";
        output->release();
        auto& service = *commands::notifications::chime_service(h.app());
        lumenook::common::RealClock clock;
        ASSERT_TRUE(test_support::poll_until(clock, std::chrono::seconds(20), [&] { return service.playing == 0; }));
        EXPECT_EQ(output->plays_finished(), c.played);
        std::vector<std::string> warnings;
        for (const auto& e : logs->events())
            if (e.level == logging::Level::Warn) warnings.push_back(e.message);
        EXPECT_EQ(warnings, c.warnings);
        logging::set_sink(nullptr);
    }
}

// The sound system's own default device: a machine without one (as these test machines are) gets the
// one warning; one with a device hears the chime. The command answers at once either way.
TEST(AlertChime, OnTheSoundSystemItAnswersAtOnce) {
    auto logs = LogCapture::install();
    AppHarness h;
    EXPECT_EQ(h.call("play_run_alert_chime").value, nullptr);
    lumenook::common::RealClock clock;
    ASSERT_TRUE(test_support::poll_until(clock, std::chrono::seconds(20),
                                         [&] { return commands::notifications::chime_service(h.app())->playing == 0; }));
    std::vector<std::string> warnings;
    for (const auto& e : logs->events())
        if (e.level == logging::Level::Warn) warnings.push_back(e.message);
    if (!warnings.empty()) {
        EXPECT_EQ(warnings, std::vector<std::string>{"play_run_alert_chime: no audio output device available"});
    }
    logging::set_sink(nullptr);
}

TEST(AlertChime, AtMostFourPlayAtOnce) {
    auto logs = LogCapture::install();
    auto output = std::make_shared<platform::FakeAudioOutput>();
    AppHarness h;
    h.app().manage(std::make_shared<commands::notifications::ChimeService>(output));
    output->hold();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(h.call("play_run_alert_chime").value, nullptr);
    ASSERT_TRUE(output->wait_until_playing(4));
    output->release();
    lumenook::common::RealClock clock;
    ASSERT_TRUE(test_support::poll_until(clock, std::chrono::seconds(20), [&] { return output->plays_finished() == 4; }));
    EXPECT_EQ(output->most_playing_at_once(), 4);
    EXPECT_EQ(logs->with_message("play_run_alert_chime: 4 chimes already playing, this one is dropped").size(), 2u);
    // Once they have ended, a new chime plays again, its clip decoded from the program's own bytes.
    ASSERT_TRUE(test_support::poll_until(clock, std::chrono::seconds(20),
                                         [&] { return commands::notifications::chime_service(h.app())->playing == 0; }));
    ASSERT_TRUE(h.call("play_run_alert_chime").ok);
    ASSERT_TRUE(test_support::poll_until(clock, std::chrono::seconds(20), [&] { return output->plays_finished() == 5; }));
    EXPECT_EQ(output->clips().back().samples.size(), 19845u);
    logging::set_sink(nullptr);
}

TEST(RunNotification, ShowsTitleAndBodyAndTurnsAServiceErrorIntoAWarning) {
    auto logs = LogCapture::install();
    AppHarness h;
    EXPECT_EQ(h.call("send_run_notification", Json{{"title", "Run paused"}, {"body", "Ada needs you"}}).value, nullptr);
    EXPECT_EQ(h.call("send_run_notification", Json{{"title", ""}, {"body", ""}}).value, nullptr);
    const auto missing = h.call("send_run_notification", Json{{"title", "Run paused"}});
    EXPECT_FALSE(missing.ok);
    EXPECT_TRUE(missing.value.get<std::string>().starts_with("invalid args `body` for command `send_run_notification`"));
    h.desktop().fail_next_window_op("notification", "notify", "no notification daemon");
    EXPECT_EQ(h.call("send_run_notification", Json{{"title", "Done"}, {"body", "All forms filled"}}).value, nullptr);
    EXPECT_EQ(h.desktop().notifications(), (std::vector<std::pair<std::string, std::string>>{{"Run paused", "Ada needs you"}, {"", ""}}));
    EXPECT_EQ(logs->with_message("send_run_notification: failed to show notification — no notification daemon").size(), 1u);
    logging::set_sink(nullptr);
}

}  // namespace
}  // namespace lumenook_desktop_lib
