#include "lumenook_desktop/automation/drake/fault_injection.hpp"

#if LUMENOOK_FAULT_INJECTION
#include <fstream>

#include <nlohmann/json.hpp>

#include <common/text.hpp>

#include "lumenook_desktop/logging.hpp"
#endif

namespace lumenook_desktop::automation::drake::fault_injection {

#if LUMENOOK_FAULT_INJECTION

namespace uia = platform::uia;

namespace {
const logging::Logger log{"lumenook_desktop.automation.drake.fault_injection"};

// What a killed reference answers: every call fails as on an element that no longer exists.
class DeadElement final : public uia::Element {
public:
    uia::ElementPtr FindFirst(uia::TreeScope, const uia::ConditionPtr&) override { fail(); }
    uia::ElementArrayPtr FindAll(uia::TreeScope, const uia::ConditionPtr&) override { fail(); }
    uia::ElementArrayPtr FindAllBuildCache(uia::TreeScope, const uia::ConditionPtr&, const uia::CacheRequest&) override { fail(); }
    uia::Variant GetCachedPropertyValue(uia::PropertyId) override { fail(); }
    std::shared_ptr<uia::Pattern> GetCachedPattern(uia::PatternId) override { fail(); }
    uia::ElementArrayPtr GetChildrenBuildCache(const uia::CacheRequest&) override { fail(); }
    std::string CurrentAutomationId() override { fail(); }
    std::string CurrentName() override { fail(); }
    std::string CurrentClassName() override { fail(); }
    uia::ControlTypeId CurrentControlType() override { fail(); }
    int CurrentProcessId() override { fail(); }
    bool CurrentIsEnabled() override { fail(); }
    bool CurrentIsOffscreen() override { fail(); }
    bool CurrentHasKeyboardFocus() override { fail(); }
    std::int64_t CurrentNativeWindowHandle() override { fail(); }
    uia::Rect CurrentBoundingRectangle() override { fail(); }
    uia::Variant GetCurrentPropertyValue(uia::PropertyId) override { fail(); }
    std::optional<std::pair<int, int>> GetClickablePoint() override { fail(); }
    std::shared_ptr<uia::Pattern> GetCurrentPattern(uia::PatternId) override { fail(); }
    void SetFocus() override { fail(); }

private:
    [[noreturn]] static void fail() {
        throw uia::ComError(uia::UIA_E_ELEMENTNOTAVAILABLE, "the element is no longer available (fault switch)");
    }
};

MaybeElement dead(const MaybeElement& menu) { return Element{menu->client, std::make_shared<DeadElement>()}; }
}  // namespace

bool built_in() { return true; }

std::optional<Arming> read_arming(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    const auto doc = nlohmann::json::parse(in, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    const auto form = doc.find("form");
    if (form == doc.end() || !form->is_string() || form->get<std::string>().empty()) return std::nullopt;
    Arming arming{.form = form->get<std::string>()};
    if (const auto n = doc.find("after_menu_reads"); n != doc.end()) {
        if (!n->is_number_integer() || n->get<long long>() < 0 || n->get<long long>() > 1'000'000) return std::nullopt;
        arming.after_menu_reads = n->get<int>();
    }
    if (const auto p = doc.find("persist"); p != doc.end()) {
        if (!p->is_boolean()) return std::nullopt;
        arming.persist = p->get<bool>();
    }
    return arming;
}

FaultSwitch::FaultSwitch(std::filesystem::path working_folder) : working_folder_(std::move(working_folder)) {}

void FaultSwitch::begin_form(const std::string& form_code) {
    std::error_code ec;
    const auto folder = working_folder_.empty() ? std::filesystem::current_path(ec) : working_folder_;
    auto arming = read_arming(folder / ARMING_FILE);
    std::lock_guard lock(mu_);
    form_ = form_code;
    reads_ = 0;
    fired_ = false;
    killed_.reset();
    arming_.reset();
    if (arming && lumenook::common::case_fold(arming->form) == lumenook::common::case_fold(form_code)) {
        log.warning("fault_injection: armed for form {} (after {} menu reads{})", form_code, arming->after_menu_reads,
                    arming->persist ? ", persistent" : "");
        arming_ = std::move(arming);
    }
}

MaybeElement FaultSwitch::pass(MaybeElement menu) {
    std::lock_guard lock(mu_);
    if (!menu || !menu->raw || !arming_) return menu;
    // A killed reference stays dead for every holder of it.
    if (killed_ && menu->raw == killed_) return dead(menu);
    if (fired_ && !arming_->persist) return menu;  // the relinked menu lives
    if (!fired_ && reads_ < arming_->after_menu_reads) {
        ++reads_;
        return menu;
    }
    fired_ = true;
    killed_ = menu->raw;
    log.warning("fault_injection: killed the Data Entry menu reference (form {})", form_);
    return dead(menu);
}

bool FaultSwitch::armed() const {
    std::lock_guard lock(mu_);
    return arming_.has_value();
}

#else  // a build without the switch: it never reads the file and passes every read unchanged

bool built_in() { return false; }
std::optional<Arming> read_arming(const std::filesystem::path&) { return std::nullopt; }
FaultSwitch::FaultSwitch(std::filesystem::path working_folder) : working_folder_(std::move(working_folder)) {}
void FaultSwitch::begin_form(const std::string& form_code) {
    std::lock_guard lock(mu_);
    form_ = form_code;
}
MaybeElement FaultSwitch::pass(MaybeElement menu) { return menu; }
bool FaultSwitch::armed() const { return false; }

#endif

}  // namespace lumenook_desktop::automation::drake::fault_injection
