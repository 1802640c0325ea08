// The receipt reader (Document Drop storage): a receipt file's text, which anyone who can write to the
// drop folder can shape, is read or refused with a clear error; a receipt that is read writes back to
// text that reads the same.
#include "document_drop/storage/receipts.hpp"

#include "fuzz_checks.hpp"

using namespace lumenook_desktop_lib::document_drop::storage;
namespace fuzz = lumenook::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto receipt = parse_receipt_text(fuzz::as_text(data, size));
    if (!receipt) {
        fuzz::require_clear_error(receipt.error());
        return 0;
    }
    const auto again = parse_receipt_text(format_receipt_text(*receipt));
    fuzz::require(again.has_value() && *again == *receipt, "a written receipt does not read back the same");
    return 0;
}
