// The strict JSON reader (common/): every input is read or refused with a clear error that carries
// none of the input's bytes, and what is read writes back to text that reads the same.
#include <common/json.hpp>

#include "fuzz_checks.hpp"

using namespace lumenook;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    for (const bool strict : {false, true}) {
        const auto parsed = common::parse_json(text, {.refuse_duplicate_keys = strict});
        if (!parsed) {
            const auto& message = parsed.error().message;
            fuzz::require_clear_error(message);
            for (const char c : message) {
                fuzz::require(static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f,
                              "a JSON refusal carries a byte outside printable ASCII");
            }
            fuzz::require(parsed.error().byte_offset <= size + 1, "a JSON refusal points past the input");
            continue;
        }
        const auto again = common::parse_json(parsed->dump(), {.refuse_duplicate_keys = strict});
        fuzz::require(again.has_value() && *again == *parsed, "written JSON does not read back the same");
    }
    const auto ordered = common::parse_ordered_json(text, {.refuse_duplicate_keys = true});
    const auto plain = common::parse_json(text, {.refuse_duplicate_keys = true});
    fuzz::require(ordered.has_value() == plain.has_value(), "ordered and plain readers disagree");
    return 0;
}
