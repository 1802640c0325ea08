// The system's default output device through the waveform audio calls of winmm. The wave mapper
// stands for the default device and converts a clip to the device's own rate and channel count; each
// play opens it for the clip's format, so streams opened side by side are mixed by the system.
#include "platform/audio.hpp"

#include <windows.h>
#include <mmsystem.h>

#include <fmt/format.h>

#include "platform/windows/handle.hpp"
#include "platform/windows/win_text.hpp"

namespace lumenook_desktop_lib::platform {
namespace {

// waveOut's failures are its own codes, with texts of their own (not the system's error texts).
tl::unexpected<AudioError> wave_failed(std::string_view call, MMRESULT code) {
    wchar_t text[MAXERRORLENGTH] = {};
    const bool described = waveOutGetErrorTextW(code, text, MAXERRORLENGTH) == MMSYSERR_NOERROR && text[0] != L'\0';
    return tl::unexpected(AudioError{described ? fmt::format("{} failed: error {} ({})", call, code, windows::narrow(text))
                                               : fmt::format("{} failed: error {}", call, code)});
}

// The device opened for one clip; stopped and closed when done with, whatever happened.
class OpenDevice {
public:
    explicit OpenDevice(HWAVEOUT device) : device_(device) {}
    OpenDevice(const OpenDevice&) = delete;
    OpenDevice& operator=(const OpenDevice&) = delete;
    ~OpenDevice() {
        waveOutReset(device_);
        waveOutClose(device_);
    }
    HWAVEOUT get() const { return device_; }

private:
    HWAVEOUT device_;
};

class WaveOutSink final : public AudioSink {
public:
    AudioResult<void> play_to_end(const PcmClip& clip) override {
        if (clip.frames() == 0) return {};
        // Signalled when the device opens, finishes a buffer and closes: the wait below looks at the
        // buffer's own flag each time.
        const windows::Handle done(CreateEventW(nullptr, FALSE, FALSE, nullptr));
        if (!done) return tl::unexpected(AudioError{windows::last_call_failed("CreateEventW")});
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = clip.channels;
        format.nSamplesPerSec = clip.sample_rate;
        format.wBitsPerSample = 16;
        format.nBlockAlign = static_cast<WORD>(clip.channels * 2);
        format.nAvgBytesPerSec = clip.sample_rate * format.nBlockAlign;
        HWAVEOUT opened = nullptr;
        if (const MMRESULT r = waveOutOpen(&opened, WAVE_MAPPER, &format, reinterpret_cast<DWORD_PTR>(done.get()), 0,
                                           CALLBACK_EVENT);
            r != MMSYSERR_NOERROR)
            return wave_failed("waveOutOpen", r);
        const OpenDevice device(opened);
        WAVEHDR header{};
        // The device only reads the buffer.
        header.lpData = reinterpret_cast<LPSTR>(const_cast<std::int16_t*>(clip.samples.data()));
        header.dwBufferLength = static_cast<DWORD>(clip.frames() * format.nBlockAlign);
        if (const MMRESULT r = waveOutPrepareHeader(device.get(), &header, sizeof header); r != MMSYSERR_NOERROR)
            return wave_failed("waveOutPrepareHeader", r);
        AudioResult<void> result;
        if (const MMRESULT r = waveOutWrite(device.get(), &header, sizeof header); r != MMSYSERR_NOERROR) {
            result = wave_failed("waveOutWrite", r);
        } else {
            while ((header.dwFlags & WHDR_DONE) == 0) {
                if (WaitForSingleObject(done.get(), INFINITE) == WAIT_FAILED) {
                    result = tl::unexpected(AudioError{windows::last_call_failed("WaitForSingleObject")});
                    break;
                }
            }
        }
        // A buffer still playing is given back by the reset first.
        if (result) {
            if (const MMRESULT r = waveOutUnprepareHeader(device.get(), &header, sizeof header); r != MMSYSERR_NOERROR)
                result = wave_failed("waveOutUnprepareHeader", r);
        } else {
            waveOutReset(device.get());
            waveOutUnprepareHeader(device.get(), &header, sizeof header);
        }
        return result;
    }
};

class WaveOutStream final : public AudioStream {
public:
    AudioResult<std::unique_ptr<AudioSink>> open_sink() override { return std::make_unique<WaveOutSink>(); }
};

class WaveOutOutput final : public AudioOutput {
public:
    AudioResult<std::unique_ptr<AudioStream>> open_default_stream() override {
        if (waveOutGetNumDevs() == 0) return tl::unexpected(AudioError{"no output device (waveOutGetNumDevs answers 0)"});
        return std::make_unique<WaveOutStream>();
    }
};

}  // namespace

std::shared_ptr<AudioOutput> make_waveout_audio_output() { return std::make_shared<WaveOutOutput>(); }

std::shared_ptr<AudioOutput> make_audio_output() { return make_waveout_audio_output(); }

}  // namespace lumenook_desktop_lib::platform
