#pragma once
// Audio output: a stream opened on the system's default output device, a playback sink on it, and the
// decoding of a PCM WAV clip from memory. The sink converts a clip to the device's sample rate and
// channel count. Each stream and sink belongs to the thread that opened it; several streams may be
// open at once (their sounds overlap).
//
// Backends: alsa/ (the Linux sound system), windows/ (waveOut of winmm) and FakeAudioOutput (tests:
// records what is played, can have no device or refuse its sink, and can hold plays until released).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace lumenook_desktop_lib::platform {

struct AudioError {
    std::string message;  // the sound system's own text
};
template <class T>
using AudioResult = tl::expected<T, AudioError>;

// Signed 16-bit samples, channels interleaved.
struct PcmClip {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    std::vector<std::int16_t> samples;

    std::size_t frames() const { return channels == 0 ? 0 : samples.size() / channels; }
};

// A RIFF "WAVE" clip: a "fmt " chunk of PCM (format tag 1, 16 bits per sample, 1 or 2 channels) and a
// "data" chunk; other chunks are skipped. Anything else, or a chunk running past the end, is refused.
AudioResult<PcmClip> decode_wav(std::span<const std::uint8_t> bytes);

class AudioSink {
public:
    virtual ~AudioSink() = default;
    // Queues the clip at volume 1.0 and normal speed and blocks until everything queued has played.
    virtual AudioResult<void> play_to_end(const PcmClip& clip) = 0;
};

class AudioStream {
public:
    virtual ~AudioStream() = default;
    virtual AudioResult<std::unique_ptr<AudioSink>> open_sink() = 0;
};

class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Fails when there is no output device to open.
    virtual AudioResult<std::unique_ptr<AudioStream>> open_default_stream() = 0;
};

// The default device of the Linux sound system (its own error reports are kept off the terminal).
std::shared_ptr<AudioOutput> make_alsa_audio_output();
// Windows: the wave mapper (the default output device) of winmm; a failed call is an error naming it
// and its code, and a system without output devices answers no stream.
std::shared_ptr<AudioOutput> make_waveout_audio_output();
// The output of the system this program was built for (defined by that backend).
std::shared_ptr<AudioOutput> make_audio_output();

class FakeAudioOutput final : public AudioOutput, public std::enable_shared_from_this<FakeAudioOutput> {
public:
    AudioResult<std::unique_ptr<AudioStream>> open_default_stream() override;

    // Switches for the ways a real device fails.
    void set_no_device(bool on);
    void set_sink_refused(bool on);
    // While held, every play waits (and counts as playing) until release().
    void hold();
    void release();

    std::size_t plays_started() const;
    std::size_t plays_finished() const;
    int playing() const;
    int most_playing_at_once() const;
    // Blocks (real time, bounded) until `n` plays are under way; false on time-out.
    bool wait_until_playing(int n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    std::vector<PcmClip> clips() const;

private:
    friend class FakeAudioSink;
    AudioResult<void> play(const PcmClip& clip);

    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    bool no_device_ = false;
    bool sink_refused_ = false;
    bool held_ = false;
    std::size_t started_ = 0;
    std::size_t finished_ = 0;
    int playing_ = 0;
    int most_ = 0;
    std::vector<PcmClip> clips_;
};

}  // namespace lumenook_desktop_lib::platform
