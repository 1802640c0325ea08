#include "app_context.hpp"

#include <cstdio>
#include <exception>

#include <fmt/format.h>

#include <common/thread_stack.hpp>

#include "app_identity.hpp"

namespace lumenook_desktop_lib {
namespace {

void report_context_failure(const std::string& failure) {
    log.error("{}", failure);
    std::fputs((failure + "\n").c_str(), stderr);
}

}  // namespace

AppContext default_app_context() {
    platform::WindowConfig main;
    main.label = "main";
    main.title = "Lumenook Desktop";
    main.url = "index.html";
    return AppContext{std::string(kAppIdentifier), {main}};
}

std::optional<AppContext> build_app_context(std::size_t stack_bytes, const std::function<AppContext()>& build) {
    std::optional<AppContext> context;
    std::string failure;
    const bool ran = lumenook::common::run_on_thread_with_stack(stack_bytes, [&] {
        // Nothing may leave the thread: an exception there would end the process unlogged.
        try {
            context = build();
        } catch (const std::exception& e) {
            failure = e.what();
        } catch (...) {
            failure = "unknown failure";
        }
    });
    if (!ran) {
        report_context_failure(fmt::format("unable to create thread with {}MiB stack", stack_bytes / (1024 * 1024)));
        return std::nullopt;
    }
    if (!context) {
        report_context_failure(fmt::format("error while building the application context: {}", failure));
        return std::nullopt;
    }
    return context;
}

}  // namespace lumenook_desktop_lib
