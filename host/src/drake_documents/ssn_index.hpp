#pragma once
// The client identifier index: a scanned client's match key to the nine-digit SSN or EIN its roster
// record carries, as a number. Only the cabinet scan fills it (replacing it whole); lookups format the
// number on the way out. The numbers never go into a log.
#include <cstdint>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

namespace lumenook_desktop_lib::drake_documents {

using SsnIndex = std::unordered_map<std::string, std::uint32_t>;

// 123456789 gives "123-45-6789", 12345678 "012-34-5678"; the first group grows past three digits for
// numbers of 1,000,000,000 and more.
inline std::string format_drake_identifier(std::uint32_t number) {
    return fmt::format("{:03}-{:02}-{:04}", number / 1'000'000, (number / 10'000) % 100, number % 10'000);
}

}  // namespace lumenook_desktop_lib::drake_documents
