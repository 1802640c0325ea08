#include "lumenook_desktop/automation/drake/return_setup/uia.hpp"

#include <cctype>
#include <chrono>
#include <exception>

#include "lumenook_desktop/automation/drake/dialogs/windows.hpp"
#include "lumenook_desktop/automation/drake/focus_free.hpp"
#include "lumenook_desktop/automation/drake/log_text.hpp"
#include "lumenook_desktop/automation/drake/uia_find/by_auto_id.hpp"
#include "lumenook_desktop/logging.hpp"

namespace lumenook_desktop::automation::drake::return_setup::uia {

namespace puia = platform::uia;

namespace {
const logging::Logger log{"lumenook_desktop.automation.drake.return_setup.uia"};

template <class F>
auto guarded(F f, decltype(f()) fallback) -> decltype(f()) {
    try {
        return f();
    } catch (const std::exception&) {
        return fallback;
    }
}
}  // namespace

void sleep_seconds(const DrakeDesktop& desktop, double seconds) {
    desktop.clock()->sleep_for(std::chrono::duration_cast<lumenook::common::Duration>(std::chrono::duration<double>(seconds)));
}

double now_seconds(const DrakeDesktop& desktop) { return monotonic_seconds(*desktop.clock()); }

MaybeElement find(const MaybeElement& root, const std::string& auto_id, bool fast) {
    if (!root) return std::nullopt;
    return uia_find::find_by_auto_id_or_walk(root, auto_id, _SETUP_WALK_MAX_DEPTH, /*fallback_walk=*/!fast);
}

bool sweep_gate_open(const DrakeDesktop& desktop) {
    const auto windows = dialogs::enumerate_top_level_windows(desktop.win32());
    if (windows.empty()) return true;
    const auto pid = dialogs::find_drake_process_id(windows);
    for (const auto& w : dialogs::windows_of(windows, pid)) {
        if (w.title.find(dialogs::DRAKE_TITLE_PREFIX) == std::string::npos) continue;
        if (w.title == dialogs::DRAKE_MAIN_WINDOW_TITLE) continue;
        if (w.title.find(dialogs::DATA_ENTRY_TITLE_MARKER) != std::string::npos) continue;
        return true;
    }
    return false;
}

MaybeElement find_top_level(const DrakeDesktop& desktop, const MaybeElement& root, const std::string& auto_id, bool fast,
                            bool gated) {
    if (auto found = find(root, auto_id, fast)) return found;
    if (!desktop.has_uia() || (gated && !sweep_gate_open(desktop))) return std::nullopt;
    try {
        const auto& automation = desktop.uia()->automation;
        const auto condition =
            automation->CreatePropertyCondition(puia::UIA_AutomationIdPropertyId, puia::Variant{auto_id});
        const auto all = automation->GetRootElement()->FindAll(puia::TreeScope::Children, condition);
        for (int i = 0; all && i < all->Length(); ++i) {
            const auto raw = all->GetElement(i);
            if (!raw) continue;
            const bool drakes = guarded([&] { return raw->CurrentName().find(dialogs::DRAKE_TITLE_PREFIX) != std::string::npos; },
                                        false);
            if (drakes) return desktop.element(raw);
        }
    } catch (const std::exception& e) {
        log.debug("return setup: desktop sweep for {} failed \u2014 {}", auto_id, e.what());
    }
    return std::nullopt;
}

MaybeElement wait_for(const DrakeDesktop& desktop, const MaybeElement& root, const std::string& auto_id, double timeout,
                      std::stop_token cancel, const std::function<void()>& per_pass) {
    const double start = now_seconds(desktop);
    int passes = 0;
    MaybeElement found;
    bool native = false;
    while (!cancel.stop_requested()) {
        if (per_pass) per_pass();
        const bool full = passes % _FULL_LOOKUP_EVERY_N_PASSES == 0;
        ++passes;
        found = find_top_level(desktop, root, auto_id, /*fast=*/!full);
        if (found) {
            native = !full;
            break;
        }
        if (now_seconds(desktop) - start >= timeout) break;
        sleep_seconds(desktop, POLL_INTERVAL);
    }
    const double elapsed = now_seconds(desktop) - start;
    const auto outcome = found ? (native ? "found (native)" : "found") : "timed out waiting for";
    const auto line = fmt::format("return setup: {} {} after {:.2f}s ({} passes, {:.2f}s/pass)", outcome, auto_id,
                                  elapsed, passes, passes ? elapsed / passes : 0.0);
    if (elapsed >= SETUP_STEP_SLOW_SECONDS) log.info("{}", line);
    else log.debug("{}", line);
    return found;
}

bool wait_until(const DrakeDesktop& desktop, const std::function<bool()>& predicate, double timeout,
                std::stop_token cancel, const SetupHooks& hooks) {
    const double deadline = now_seconds(desktop) + timeout;
    while (now_seconds(desktop) < deadline) {
        if (cancel.stop_requested() || latched_dialog(hooks)) return false;
        if (guarded(predicate, false)) return true;
        sleep_seconds(desktop, POLL_INTERVAL);
    }
    return guarded(predicate, false);
}

namespace {
// Invoke through the pattern; raises what the pattern raises, false without one.
bool invoke_pattern(const Element& control) {
    auto pattern = puia::pattern_as<puia::InvokePattern>(*control.raw);
    if (!pattern) return false;
    pattern->Invoke();
    return true;
}
}  // namespace

bool invoke_with_landing(const DrakeDesktop& desktop, const Element& control, const std::function<bool()>& landed) {
    try {
        if (invoke_pattern(control)) return true;
    } catch (const std::exception& e) {
        log.debug("return setup: invoke raised ({}) \u2014 checking whether it landed", e.what());
    }
    if (!landed) return false;
    for (int i = 0; i < INVOKE_LANDED_POLLS; ++i) {
        if (guarded(landed, false)) return true;
        sleep_seconds(desktop, POLL_INTERVAL);
    }
    log.warning("return setup: the invoke never landed");
    return false;
}

bool activate(const DrakeDesktop& desktop, const Element& control) {
    try {
        if (invoke_pattern(control)) return true;
    } catch (const std::exception& e) {
        log.debug("return setup: invoke raised ({}) \u2014 clicking instead", e.what());
    }
    const auto clicked = focus_free::click_control(desktop, control);
    if (!clicked) log.warning("return setup: could not activate the control \u2014 {}", clicked.error());
    return clicked.has_value();
}

std::string compare_form(const std::string& text) {
    std::string out;
    for (const unsigned char c : text)
        if (std::isalnum(c)) out.push_back(static_cast<char>(std::tolower(c)));
    return out;
}

namespace {
std::string box_value(const Element& box) {
    return guarded(
        [&] {
            auto pattern = puia::pattern_as<puia::ValuePattern>(*box.raw);
            return pattern ? pattern->CurrentValue() : std::string{};
        },
        std::string{});
}
}  // namespace

bool set_and_verify(const DrakeDesktop& desktop, const Element& box, const std::string& value) {
    const auto wanted = compare_form(value);
    try {
        auto pattern = puia::pattern_as<puia::ValuePattern>(*box.raw);
        if (pattern) {
            pattern->SetValue(value);
            return true;
        }
    } catch (const std::exception& e) {
        log.debug("return setup: SetValue raised ({}) \u2014 reading the box back", e.what());
    }
    if (compare_form(box_value(box)) == wanted) return true;
    // Typing, posted to Drake's own window only: without a host window nothing is typed anywhere.
    const bool typed = focus_free::take_wpf_focus(box) &&
                       focus_free::post_typing(desktop, box, value, /*final_key=*/std::nullopt);
    if (typed && compare_form(box_value(box)) == wanted) return true;
    log.warning("return setup: the box holds {} after the write", text_shape(box_value(box)));
    return false;
}

bool is_enabled(const MaybeElement& element) {
    if (!element) return false;
    return guarded([&] { return element->raw->CurrentIsEnabled(); }, false);
}

bool is_visible(const MaybeElement& element) {
    if (!element) return true;
    return guarded([&] { return !element->raw->CurrentIsOffscreen(); }, true);
}

bool is_actionable(const MaybeElement& element) { return element && is_enabled(element) && is_visible(element); }

std::string read_text(const MaybeElement& element) {
    if (!element) return {};
    const auto name = guarded([&] { return element->raw->CurrentName(); }, std::string{});
    if (!name.empty()) return name;
    return box_value(*element);
}

}  // namespace lumenook_desktop::automation::drake::return_setup::uia
