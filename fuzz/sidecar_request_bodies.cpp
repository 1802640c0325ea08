// The sidecar's request bodies: the body reader and every route's model. A body is taken or refused
// with field errors whose reply can be written (the 422 the route answers).
#include "lumenook_desktop/server/models.hpp"
#include "lumenook_desktop/server/models_documents.hpp"

#include "fuzz_checks.hpp"

using namespace lumenook_desktop::server::models;

namespace {

template <class T>
void check(const Parsed<T>& parsed) {
    if (parsed) return;
    lumenook::fuzz::require(!parsed.error().empty(), "a refused body without field errors");
    for (const auto& e : parsed.error()) lumenook::fuzz::require_clear_error(e.msg);
    try {
        (void)field_errors_detail(parsed.error()).dump();
    } catch (const std::exception&) {
        lumenook::fuzz::fail("the 422 reply of a refused body cannot be written");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto body = parse_body(lumenook::fuzz::as_text(data, size));
    check(body);
    if (!body) return 0;
    check(parse_handshake_request(*body));
    check(parse_preflight_request(*body));
    check(parse_run_context(*body));
    check(parse_cancel_request(*body));
    check(parse_resume_request(*body));
    check(parse_open_return_request(*body));
    check(parse_navigate_request(*body));
    check(parse_print_form_request(*body));
    check(parse_write_notes_request(*body));
    check(parse_capture_1040_request(*body));
    check(parse_documents_sync_request(*body));
    check(parse_documents_platform_request(*body));
    return 0;
}
