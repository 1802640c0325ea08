#include "platform/audio.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace lumenook_desktop_lib::platform {
namespace {

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16 |
           std::uint32_t(b[at + 3]) << 24;
}
std::uint16_t le16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
bool tag_is(std::span<const std::uint8_t> b, std::size_t at, std::string_view tag) {
    return std::memcmp(b.data() + at, tag.data(), 4) == 0;
}
tl::unexpected<AudioError> refused(std::string message) { return tl::unexpected(AudioError{std::move(message)}); }

}  // namespace

AudioResult<PcmClip> decode_wav(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 12 || !tag_is(bytes, 0, "RIFF") || !tag_is(bytes, 8, "WAVE")) return refused("not a RIFF WAVE clip");
    const std::size_t riff_end = std::size_t(le32(bytes, 4)) + 8;
    if (riff_end > bytes.size()) return refused("the RIFF size runs past the clip");
    PcmClip clip;
    bool have_format = false;
    for (std::size_t at = 12; at + 8 <= riff_end;) {
        const std::size_t size = le32(bytes, at + 4);
        const std::size_t body = at + 8;
        if (size > riff_end - body) return refused("a chunk runs past the clip");
        if (tag_is(bytes, at, "fmt ")) {
            if (size < 16) return refused("the format chunk is too short");
            if (le16(bytes, body) != 1) return refused("not PCM");
            clip.channels = le16(bytes, body + 2);
            clip.sample_rate = le32(bytes, body + 4);
            if (le16(bytes, body + 14) != 16) return refused("not 16 bits per sample");
            if (clip.channels < 1 || clip.channels > 2 || clip.sample_rate == 0) return refused("unsupported format");
            if (le16(bytes, body + 12) != clip.channels * 2) return refused("the block alignment does not fit");
            have_format = true;
        } else if (tag_is(bytes, at, "data")) {
            if (!have_format) return refused("the data chunk comes before the format");
            if (size % (std::size_t(clip.channels) * 2) != 0) return refused("the data ends inside a frame");
            clip.samples.resize(size / 2);
            for (std::size_t i = 0; i < clip.samples.size(); ++i)
                clip.samples[i] = static_cast<std::int16_t>(le16(bytes, body + 2 * i));
            return clip;
        }
        at = body + size + (size & 1);  // chunks are padded to an even length
    }
    return refused(have_format ? "no data chunk" : "no format chunk");
}

// ---- the fake ----

class FakeAudioSink final : public AudioSink {
public:
    explicit FakeAudioSink(std::shared_ptr<FakeAudioOutput> output) : output_(std::move(output)) {}
    AudioResult<void> play_to_end(const PcmClip& clip) override { return output_->play(clip); }

private:
    std::shared_ptr<FakeAudioOutput> output_;
};

namespace {
class FakeAudioStream final : public AudioStream {
public:
    FakeAudioStream(std::shared_ptr<FakeAudioOutput> output, bool refuse) : output_(std::move(output)), refuse_(refuse) {}
    AudioResult<std::unique_ptr<AudioSink>> open_sink() override {
        if (refuse_) return refused("the fake sink is refused");
        return std::make_unique<FakeAudioSink>(output_);
    }

private:
    std::shared_ptr<FakeAudioOutput> output_;
    bool refuse_;
};
}  // namespace

AudioResult<std::unique_ptr<AudioStream>> FakeAudioOutput::open_default_stream() {
    std::lock_guard lock(mu_);
    if (no_device_) return refused("no fake audio device");
    return std::make_unique<FakeAudioStream>(shared_from_this(), sink_refused_);
}

AudioResult<void> FakeAudioOutput::play(const PcmClip& clip) {
    std::unique_lock lock(mu_);
    ++started_;
    ++playing_;
    most_ = std::max(most_, playing_);
    clips_.push_back(clip);
    cv_.notify_all();
    cv_.wait(lock, [&] { return !held_; });
    --playing_;
    ++finished_;
    cv_.notify_all();
    return {};
}

void FakeAudioOutput::set_no_device(bool on) {
    std::lock_guard lock(mu_);
    no_device_ = on;
}
void FakeAudioOutput::set_sink_refused(bool on) {
    std::lock_guard lock(mu_);
    sink_refused_ = on;
}
void FakeAudioOutput::hold() {
    std::lock_guard lock(mu_);
    held_ = true;
}
void FakeAudioOutput::release() {
    {
        std::lock_guard lock(mu_);
        held_ = false;
    }
    cv_.notify_all();
}
std::size_t FakeAudioOutput::plays_started() const {
    std::lock_guard lock(mu_);
    return started_;
}
std::size_t FakeAudioOutput::plays_finished() const {
    std::lock_guard lock(mu_);
    return finished_;
}
int FakeAudioOutput::playing() const {
    std::lock_guard lock(mu_);
    return playing_;
}
int FakeAudioOutput::most_playing_at_once() const {
    std::lock_guard lock(mu_);
    return most_;
}
bool FakeAudioOutput::wait_until_playing(int n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return playing_ >= n; });
}
std::vector<PcmClip> FakeAudioOutput::clips() const {
    std::lock_guard lock(mu_);
    return clips_;
}

}  // namespace lumenook_desktop_lib::platform
