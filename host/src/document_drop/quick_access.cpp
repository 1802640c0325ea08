#include "document_drop/quick_access.hpp"

#include <exception>
#include <optional>
#include <thread>

#include <common/text.hpp>

#include "logging/logging.hpp"

namespace lumenook_desktop_lib::document_drop {
namespace {

const logging::Logger log{kQuickAccessLogTarget};

constexpr std::string_view kLongPathPrefix = "\\\\?\\";

std::string_view without_long_path_prefix(std::string_view path) {
    if (path.starts_with(kLongPathPrefix)) path.remove_prefix(kLongPathPrefix.size());
    return path;
}

// Inside an apartment the caller entered and leaves.
QuickAccessPinOutcome pin_in_apartment(platform::ShellAutomation& automation, std::string_view folder_path) {
    using Outcome = QuickAccessPinOutcome;
    auto shell = automation.create_shell();
    if (!shell || !*shell) return Outcome::Failed;
    const auto wanted = normalize_shell_path(folder_path);
    {
        auto quick_access = (*shell)->name_space(platform::kQuickAccessNamespace);
        if (!quick_access || !*quick_access) return Outcome::Failed;
        auto items = (*quick_access)->items();
        if (!items || !*items) return Outcome::Failed;
        auto count = (*items)->count();
        if (!count) return Outcome::Failed;
        for (std::int32_t index = 0; index < *count; ++index) {
            auto item = (*items)->item(index);
            if (!item || !*item) return Outcome::Failed;
            auto path = (*item)->path();
            if (!path) continue;  // an entry without a readable path cannot be ours
            if (normalize_shell_path(*path) == wanted) return Outcome::AlreadyPinned;
        }
    }
    auto folder = (*shell)->name_space(folder_path);
    if (!folder || !*folder) return Outcome::Failed;
    auto self = (*folder)->self();
    if (!self || !*self) return Outcome::Failed;
    if (!(*self)->invoke_verb(platform::kPinToHomeVerb)) return Outcome::Failed;
    return Outcome::Pinned;
}

void log_outcome(QuickAccessPinOutcome outcome) {
    switch (outcome) {
        case QuickAccessPinOutcome::Pinned:
            log.info({{"code", "quick_access_pinned"}}, "Lumenook Drop pinned to Quick Access");
            break;
        case QuickAccessPinOutcome::AlreadyPinned:
            log.info({{"code", "quick_access_already_pinned"}}, "Lumenook Drop already present in Quick Access");
            break;
        case QuickAccessPinOutcome::Failed:
            log.warn({{"code", "quick_access_pin_failed"}}, "Unable to pin Lumenook Drop to Quick Access");
            break;
    }
}

}  // namespace

std::string normalize_shell_path(std::string_view path) {
    std::string text(without_long_path_prefix(path));
    for (auto& c : text)
        if (c == '/') c = '\\';
    return lumenook::common::text::to_lowercase(text);
}

QuickAccessPinOutcome pin_to_quick_access(platform::ShellAutomation& shell, std::string_view folder_path) {
    if (!shell.initialize_apartment()) return QuickAccessPinOutcome::Failed;
    // Every object of the walk is gone before the apartment is left.
    const auto outcome = pin_in_apartment(shell, folder_path);
    shell.uninitialize_apartment();
    return outcome;
}

QuickAccessPinOutcome pin_managed_folder(platform::ShellAutomation* shell, platform::FileSystem& files,
                                         const std::filesystem::path& folder) {
    auto outcome = QuickAccessPinOutcome::Failed;
    auto canonical = files.canonical(folder);
    if (shell && canonical) {
        const std::string path(without_long_path_prefix(platform::path_text(*canonical)));
        std::optional<QuickAccessPinOutcome> delivered;
        try {
            std::thread pinner([&] {
                try {
                    delivered = pin_to_quick_access(*shell, path);
                } catch (...) {
                    // A thread that ends abnormally delivers nothing: Failed.
                }
            });
            pinner.join();
        } catch (const std::exception&) {
            // No thread could be started.
        }
        outcome = delivered.value_or(QuickAccessPinOutcome::Failed);
    }
    log_outcome(outcome);
    return outcome;
}

}  // namespace lumenook_desktop_lib::document_drop
