#pragma once
// The folder offset counted the plain way: every (folder number, roster number) pair with the folder
// number not below the roster number adds one to its offset in a hash map; the offset with the most
// pairs wins, the smallest among equals. Memory grows with the product of the two counts, so this is
// the reference that tests and benchmarks hold the host's bounded method against, never product code.
#include <cstdint>
#include <optional>
#include <span>

namespace lumenook::testing::drake_cabinet {

struct PlainOffset {
    std::uint32_t offset = 0;
    std::uint64_t matched = 0;
    std::uint64_t runner_up = 0;  // the most pairs of any other offset
};

std::optional<PlainOffset> plain_offset_count(std::span<const std::uint32_t> folder_numbers,
                                              std::span<const std::uint32_t> roster_numbers);

}  // namespace lumenook::testing::drake_cabinet
