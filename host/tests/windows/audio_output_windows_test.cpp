// The sound output on winmm's wave mapper. Whether this machine has an output device is not the test's
// to choose: without one the stream says so; with one a clip plays to its end, clips on two streams
// play side by side, and a play the system refuses is a failure that names the waveOut call.
#include <gtest/gtest.h>

#include <thread>

#include "platform/audio.hpp"

namespace lumenook_desktop_lib::platform {
namespace {

PcmClip silence(std::uint32_t rate, std::uint16_t channels, std::size_t frames) {
    return PcmClip{rate, channels, std::vector<std::int16_t>(frames * channels)};
}

TEST(WaveOutAudio, ClipsPlayToTheirEndOrTheFailureNamesTheCall) {
    auto output = make_audio_output();
    auto stream = output->open_default_stream();
    if (!stream) {
        EXPECT_EQ(stream.error().message, "no output device (waveOutGetNumDevs answers 0)");
        GTEST_SKIP() << "no output device here";
    }
    auto sink = (*stream)->open_sink();
    ASSERT_TRUE(sink);
    EXPECT_TRUE((*sink)->play_to_end(PcmClip{44100, 2, {}})) << "an empty clip has nothing to play";

    const PcmClip clips[] = {silence(8000, 1, 800), silence(44100, 2, 4410)};  // 100 ms each
    AudioResult<void> played[2];
    std::thread side_by_side([&] {
        auto other = output->open_default_stream();
        if (!other) {
            played[1] = tl::unexpected(other.error());
            return;
        }
        auto other_sink = (*other)->open_sink();
        if (!other_sink) {
            played[1] = tl::unexpected(other_sink.error());
            return;
        }
        played[1] = (*other_sink)->play_to_end(clips[1]);
    });
    played[0] = (*sink)->play_to_end(clips[0]);
    side_by_side.join();
    for (const auto& result : played) {
        if (!result) {
            EXPECT_TRUE(result.error().message.starts_with("waveOut")) << result.error().message;
        }
    }
}

}  // namespace
}  // namespace lumenook_desktop_lib::platform
