#include "drake_documents/folder_numbers.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

namespace lumenook_desktop_lib::drake_documents {

namespace fs = std::filesystem;

std::optional<std::uint32_t> decode_folder_number(std::string_view name) {
    if (name.size() != 8) return std::nullopt;
    std::uint32_t number = 0;
    for (auto it = name.rbegin(); it != name.rend(); ++it) {
        const char c = *it;
        std::uint32_t digit;
        if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else return std::nullopt;
        number = (number << 4) | digit;
    }
    return number;
}

std::string client_folder_name(std::uint32_t number) {
    std::string name = fmt::format("{:08X}", number);
    std::reverse(name.begin(), name.end());
    return name;
}

std::vector<WorkingCabinetFolder> list_working_cabinet_folders(platform::FileSystem& fs, const fs::path& working_root,
                                                               std::vector<DrakeDocumentError>& errors) {
    std::vector<WorkingCabinetFolder> out;
    for (char digit = '0'; digit <= '9'; ++digit) {
        const fs::path digit_folder = working_root / "DT" / std::string(1, digit);
        auto listing = fs.list_folder(digit_folder);
        if (!listing) {
            if (listing.error().kind != platform::FsErrorKind::NotFound) errors.push_back(document_error(digit_folder, listing.error()));
            continue;
        }
        while (auto next = (*listing)->next()) {
            if (!*next) continue;
            const auto& entry = **next;
            if (entry.name_surrogate || !is_folder_following_links(fs, digit_folder, entry)) continue;
            const auto name = platform::unicode_text(entry.name);
            const auto number = name ? decode_folder_number(*name) : std::nullopt;
            out.push_back({digit_folder / entry.name, number.has_value(), number.value_or(0)});
        }
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    return out;
}

// ---- the offset ---------------------------------------------------------------------------------

namespace {

// One distinct folder number and how many numbered folders carry it.
struct WeightedFolder {
    std::uint32_t number;
    std::uint64_t weight;
};

// A binary min-heap of (offset, stream) packed into one integer, with the one operation a k-way merge
// needs most: replace the smallest.
class OffsetHeap {
public:
    void reserve(std::size_t n) { items_.reserve(n); }
    bool empty() const { return items_.empty(); }
    std::uint64_t top() const { return items_.front(); }
    void push(std::uint64_t item) {
        items_.push_back(item);
        std::size_t i = items_.size() - 1;
        while (i > 0) {
            const std::size_t parent = (i - 1) / 2;
            if (items_[parent] <= items_[i]) break;
            std::swap(items_[parent], items_[i]);
            i = parent;
        }
    }
    void replace_top(std::uint64_t item) {
        items_.front() = item;
        sift_down();
    }
    void pop() {
        items_.front() = items_.back();
        items_.pop_back();
        if (!items_.empty()) sift_down();
    }

private:
    void sift_down() {
        const std::size_t n = items_.size();
        std::size_t i = 0;
        const std::uint64_t item = items_[0];
        for (;;) {
            std::size_t child = 2 * i + 1;
            if (child >= n) break;
            if (child + 1 < n && items_[child + 1] < items_[child]) ++child;
            if (items_[child] >= item) break;
            items_[i] = items_[child];
            i = child;
        }
        items_[i] = item;
    }

    std::vector<std::uint64_t> items_;
};

constexpr std::uint64_t pack(std::uint32_t offset, std::uint32_t stream) {
    return (static_cast<std::uint64_t>(offset) << 32) | stream;
}

// Every offset the folders give against the sorted roster numbers, in increasing order, with the
// number of pairs giving it. A folder's offsets f - r for r <= f, r taken from the largest down, form
// an increasing stream; the streams are merged through a heap, so memory holds one position per folder.
template <class Visit>
void merge_offset_streams(std::span<const WeightedFolder> folders, const std::vector<std::uint32_t>& roster, Visit visit) {
    std::vector<std::size_t> next(folders.size());  // per stream: one past the roster index it stands on
    OffsetHeap heap;
    heap.reserve(folders.size());
    for (std::size_t s = 0; s < folders.size(); ++s) {
        const std::uint32_t f = folders[s].number;
        const std::size_t above = static_cast<std::size_t>(std::upper_bound(roster.begin(), roster.end(), f) - roster.begin());
        if (above == 0) continue;
        next[s] = above - 1;
        heap.push(pack(f - roster[above - 1], static_cast<std::uint32_t>(s)));
    }
    while (!heap.empty()) {
        const std::uint32_t offset = static_cast<std::uint32_t>(heap.top() >> 32);
        std::uint64_t count = 0;
        while (!heap.empty() && static_cast<std::uint32_t>(heap.top() >> 32) == offset) {
            const auto s = static_cast<std::uint32_t>(heap.top() & 0xFFFFFFFFu);
            count += folders[s].weight;
            if (next[s] == 0) {
                heap.pop();
            } else {
                const std::size_t j = --next[s];
                heap.replace_top(pack(folders[s].number - roster[j], s));
            }
        }
        visit(offset, count);
    }
}

// The pairs giving `offset`: each folder matches at most one roster number for a given offset.
std::uint64_t exact_count(std::span<const WeightedFolder> folders, const DrakeRoster& roster, std::uint32_t offset) {
    std::uint64_t count = 0;
    for (const auto& folder : folders) {
        if (folder.number >= offset && roster.count(folder.number - offset)) count += folder.weight;
    }
    return count;
}

struct Best {
    std::uint32_t offset = 0;
    std::uint64_t count = 0;
    std::uint64_t runner_up = 0;

    // Offsets must come in increasing order, so a later equal count never displaces the smaller offset.
    void offer(std::uint32_t o, std::uint64_t c) {
        if (c > count) {
            runner_up = count;
            count = c;
            offset = o;
        } else {
            runner_up = std::max(runner_up, c);
        }
    }
};

// `k` distinct folders spread evenly over the sorted list.
std::vector<WeightedFolder> spread_sample(std::span<const WeightedFolder> folders, std::size_t k) {
    std::vector<WeightedFolder> out;
    out.reserve(k);
    for (std::size_t i = 0; i < k; ++i) out.push_back(folders[i * folders.size() / k]);
    return out;
}

constexpr std::size_t kFirstSample = 8;
constexpr std::size_t kMaxContenders = 64;

// The winner when one offset dominates, proven without reading every pair; none when the proof does
// not come cheaply (the caller then merges everything).
std::optional<FolderOffset> dominant_offset(std::span<const WeightedFolder> folders, const DrakeRoster& roster,
                                            const std::vector<std::uint32_t>& numbers, std::uint64_t total) {
    // The offset the first few folders agree on most is the guess.
    const auto first = spread_sample(folders, std::min(folders.size(), kFirstSample));
    Best guess;
    merge_offset_streams(first, numbers, [&](std::uint32_t o, std::uint64_t c) { guess.offer(o, c); });
    if (guess.count == 0) return std::nullopt;
    const std::uint64_t guess_count = exact_count(folders, roster, guess.offset);

    // An offset gets at most one pair per folder. Over a sample of weight w every offset d therefore
    // has at most s(d) + (total - w) pairs, s(d) being the sample's pairs for d. With w above twice the
    // folders the guess misses, an offset the sample hardly gives cannot reach the guess; the few that
    // might are counted exactly.
    const std::uint64_t missed = total - guess_count;
    const std::uint64_t wanted = 2 * missed + kFirstSample;
    std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, folders.size()));
    if (k > folders.size() / 4 && k > kFirstSample) return std::nullopt;
    auto sample = spread_sample(folders, k);
    std::uint64_t weight = 0;
    for (const auto& f : sample) weight += f.weight;
    if (total - weight >= guess_count) return std::nullopt;

    std::vector<std::uint32_t> contenders;
    bool too_many = false;
    merge_offset_streams(sample, numbers, [&](std::uint32_t o, std::uint64_t c) {
        if (o == guess.offset || c + (total - weight) < guess_count || too_many) return;
        if (contenders.size() == kMaxContenders) too_many = true;
        else contenders.push_back(o);
    });
    if (too_many) return std::nullopt;
    FolderOffset out{guess.offset, guess_count, total, std::nullopt};
    for (std::uint32_t o : contenders) {
        const std::uint64_t c = exact_count(folders, roster, o);
        if (c > out.matched || (c == out.matched && o < out.offset)) {
            out.offset = o;
            out.matched = c;
        }
    }
    return out;
}

}  // namespace

std::optional<FolderOffset> derive_folder_offset(std::span<const std::uint32_t> folder_numbers, const DrakeRoster& roster,
                                                 RunnerUp runner_up) {
    if (folder_numbers.empty() || roster.empty()) return std::nullopt;
    std::vector<std::uint32_t> numbers;
    numbers.reserve(roster.size());
    for (const auto& [number, _] : roster) numbers.push_back(number);
    std::sort(numbers.begin(), numbers.end());

    std::vector<std::uint32_t> sorted(folder_numbers.begin(), folder_numbers.end());
    std::sort(sorted.begin(), sorted.end());
    std::vector<WeightedFolder> folders;
    for (std::uint32_t f : sorted) {
        if (!folders.empty() && folders.back().number == f) ++folders.back().weight;
        else folders.push_back({f, 1});
    }
    const std::uint64_t total = folder_numbers.size();

    if (runner_up == RunnerUp::Skip) {
        if (auto dominant = dominant_offset(folders, roster, numbers, total)) return dominant;
    }
    Best best;
    merge_offset_streams(folders, numbers, [&](std::uint32_t o, std::uint64_t c) { best.offer(o, c); });
    if (best.count == 0) return std::nullopt;
    FolderOffset out{best.offset, best.count, total, std::nullopt};
    if (runner_up == RunnerUp::Count) out.runner_up = best.runner_up;
    return out;
}

float offset_match_rate(const std::optional<FolderOffset>& offset) {
    if (!offset || offset->numbered_folders == 0) return 0.0f;
    return static_cast<float>(offset->matched) / static_cast<float>(offset->numbered_folders);
}

bool offset_is_trusted(const std::optional<FolderOffset>& offset) {
    return offset.has_value() && offset_match_rate(offset) >= kTrustedMatchRate;
}

std::uint32_t decoded_roster_number(std::uint32_t folder_number, std::uint32_t offset) {
    return folder_number < offset ? 0 : folder_number - offset;
}

std::string last_four(std::uint32_t roster_number) { return fmt::format("{:04}", roster_number % 10'000); }

bool is_temporary_identifier(std::uint32_t roster_number) {
    const std::uint32_t first_three = roster_number / 1'000'000;
    return first_three >= 900 && first_three <= 999 && (roster_number / 10'000) % 100 == 0;
}

}  // namespace lumenook_desktop_lib::drake_documents
