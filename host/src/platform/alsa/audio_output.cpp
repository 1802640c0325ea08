// The Linux sound system's default device. Its plug layer converts a clip to the device's own rate
// and channel count.
#include <alsa/asoundlib.h>

#include <cstdarg>
#include <mutex>

#include "platform/audio.hpp"

namespace lumenook_desktop_lib::platform {
namespace {

// The library reports to standard error by default; the host reports failures itself.
void quiet_error_handler(const char*, int, const char*, int, const char*, ...) {}

tl::unexpected<AudioError> alsa_error(const char* what, int code) {
    return tl::unexpected(AudioError{std::string(what) + ": " + snd_strerror(code)});
}

class AlsaSink final : public AudioSink {
public:
    explicit AlsaSink(snd_pcm_t* pcm) : pcm_(pcm) {}

    AudioResult<void> play_to_end(const PcmClip& clip) override {
        constexpr unsigned kLatencyMicros = 100'000;
        if (int rc = snd_pcm_set_params(pcm_, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, clip.channels,
                                        clip.sample_rate, /*soft_resample=*/1, kLatencyMicros);
            rc < 0)
            return alsa_error("cannot set the playback format", rc);
        const std::int16_t* next = clip.samples.data();
        snd_pcm_uframes_t left = clip.frames();
        while (left > 0) {
            const snd_pcm_sframes_t written = snd_pcm_writei(pcm_, next, left);
            if (written < 0) {
                if (int rc = snd_pcm_recover(pcm_, static_cast<int>(written), /*silent=*/1); rc < 0)
                    return alsa_error("playback failed", rc);
                continue;
            }
            next += static_cast<std::size_t>(written) * clip.channels;
            left -= static_cast<snd_pcm_uframes_t>(written);
        }
        if (int rc = snd_pcm_drain(pcm_); rc < 0) return alsa_error("playback did not finish", rc);
        return {};
    }

private:
    snd_pcm_t* pcm_;  // the stream's
};

class AlsaStream final : public AudioStream {
public:
    explicit AlsaStream(snd_pcm_t* pcm) : pcm_(pcm) {}
    ~AlsaStream() override { snd_pcm_close(pcm_); }
    AlsaStream(const AlsaStream&) = delete;
    AlsaStream& operator=(const AlsaStream&) = delete;

    AudioResult<std::unique_ptr<AudioSink>> open_sink() override {
        if (snd_pcm_state(pcm_) == SND_PCM_STATE_DISCONNECTED)
            return tl::unexpected(AudioError{"the output device is gone"});
        return std::make_unique<AlsaSink>(pcm_);
    }

private:
    snd_pcm_t* pcm_;
};

class AlsaOutput final : public AudioOutput {
public:
    AlsaOutput() {
        static std::once_flag quiet;
        std::call_once(quiet, [] { snd_lib_error_set_handler(quiet_error_handler); });
    }

    AudioResult<std::unique_ptr<AudioStream>> open_default_stream() override {
        snd_pcm_t* pcm = nullptr;
        if (int rc = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, 0); rc < 0)
            return alsa_error("cannot open the default output device", rc);
        return std::make_unique<AlsaStream>(pcm);
    }
};

}  // namespace

std::shared_ptr<AudioOutput> make_alsa_audio_output() { return std::make_shared<AlsaOutput>(); }

std::shared_ptr<AudioOutput> make_audio_output() { return make_alsa_audio_output(); }

}  // namespace lumenook_desktop_lib::platform
