#pragma once
// A Drake Tax adapter that plays a script instead of driving Drake: each form pass takes the next
// scripted FormResult of its form (a clean pass writing one field per payload value when none is
// left), and every call is recorded. A test keeps the Script and hands the registry a factory.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "lumenook_desktop/adapters.hpp"

namespace lumenook_desktop::test_support {

using adapters::RunOperation;
using automation::drake::FormResult;

struct RunScript {
    std::set<RunOperation> offered{RunOperation::EnsureReturnOpen, RunOperation::CleanupAfterRun,
                                   RunOperation::CloseReturnToMain, RunOperation::ResumeForm};
    adapters::CheckResult preflight{true, ""};
    adapters::ReturnSetupResult setup{.success = true};
    adapters::CheckResult connect{true, ""};
    std::map<std::string, std::deque<FormResult>> passes;  // by form code
    std::deque<FormResult> cleanups;
    std::deque<FormResult> closes;
    std::deque<adapters::TraversalOutcome> traversals;  // offered when TraverseBlockingDialog is
    // Called inside each form pass, before it returns (a test may cancel the run here).
    std::function<void(const std::string& form_code)> during_pass;
    std::function<void()> during_cleanup;

    std::vector<std::string> calls() const {
        std::lock_guard lock(mu);
        return calls_;
    }
    void record(std::string call) {
        std::lock_guard lock(mu);
        calls_.push_back(std::move(call));
    }

    mutable std::mutex mu;
    std::vector<std::string> calls_;
};

// A failing pass with one retryable error.
inline FormResult failed_pass(const std::string& error) {
    FormResult r;
    r.fields_failed = 1;
    r.add_error(error);
    return r;
}

inline FormResult paused_pass(automation::drake::dialogs::BlockingDialog dialog) {
    FormResult r;
    r.user_pause_required = true;
    r.pause_dialog = std::move(dialog);
    return r;
}

class ScriptedRunAdapter final : public adapters::DrakeDesktopAdapter {
public:
    explicit ScriptedRunAdapter(std::shared_ptr<RunScript> script) : script_(std::move(script)) {}

    adapters::CheckResult preflight_check() override {
        script_->record("preflight_check");
        return script_->preflight;
    }
    server::models::PreflightResponse check_ready() override { return {}; }
    std::optional<server::models::DrakeWindowState> window_state() override { return std::nullopt; }
    std::optional<server::models::BlockingDialogPayload> has_blocking_dialog() override { return std::nullopt; }
    bool has_pending_field_write() override { return false; }
    void restore_focus() override { script_->record("restore_focus"); }

    bool offers(RunOperation op) const override { return script_->offered.count(op) > 0; }
    adapters::CheckResult connect_and_verify(const server::contracts::DesktopClientRef&, bool verify) override {
        script_->record(verify ? "connect_and_verify(verify)" : "connect_and_verify");
        return script_->connect;
    }
    adapters::ReturnSetupResult ensure_return_open(const server::contracts::DesktopClientRef&,
                                                   const std::optional<server::contracts::DesktopCreateReturn>&,
                                                   std::stop_token, const adapters::Narration& on_detail) override {
        script_->record("ensure_return_open");
        on_detail("Looking up the client in Drake");
        return script_->setup;
    }
    FormResult execute_form(const server::contracts::DesktopFormResponse& response, std::stop_token,
                            const adapters::Narration& on_detail) override {
        return pass("execute_form", response, on_detail);
    }
    FormResult resume_form(const server::contracts::DesktopFormResponse& response, std::stop_token,
                           const adapters::Narration& on_detail) override {
        return pass("resume_form", response, on_detail);
    }
    FormResult cleanup_after_run(std::stop_token) override {
        script_->record("cleanup_after_run");
        if (script_->during_cleanup) script_->during_cleanup();
        return next(script_->cleanups);
    }
    std::optional<adapters::TraversalOutcome> traverse_blocking_dialog(const automation::drake::dialogs::BlockingDialog& d,
                                                                       const adapters::ControlMaps&,
                                                                       const std::optional<std::string>&) override {
        script_->record("traverse_blocking_dialog " + d.rule_id);
        std::lock_guard lock(script_->mu);
        if (script_->traversals.empty()) return std::nullopt;
        auto outcome = script_->traversals.front();
        script_->traversals.pop_front();
        return outcome;
    }
    FormResult close_return_to_main(std::stop_token) override {
        script_->record("close_return_to_main");
        return next(script_->closes);
    }

private:
    FormResult pass(const std::string& call, const server::contracts::DesktopFormResponse& response,
                    const adapters::Narration& on_detail) {
        script_->record(call + " " + response.form_code);
        on_detail("Writing fields");
        if (script_->during_pass) script_->during_pass(response.form_code);
        {
            std::lock_guard lock(script_->mu);
            auto& queue = script_->passes[response.form_code];
            if (!queue.empty()) {
                FormResult r = queue.front();
                queue.pop_front();
                return r;
            }
        }
        FormResult clean;
        for (const auto& f : response.fields) clean.record(automation::drake::OUTCOME_WRITTEN, "aid_" + f.mapping_id);
        return clean;
    }
    FormResult next(std::deque<FormResult>& queue) {
        std::lock_guard lock(script_->mu);
        if (queue.empty()) return {};
        FormResult r = queue.front();
        queue.pop_front();
        return r;
    }

    std::shared_ptr<RunScript> script_;
};

inline std::shared_ptr<const adapters::AdapterRegistry> scripted_registry(std::shared_ptr<RunScript> script) {
    return std::make_shared<adapters::AdapterRegistry>(
        [script]() -> std::unique_ptr<adapters::PlatformAdapter> { return std::make_unique<ScriptedRunAdapter>(script); },
        adapters::AdapterFactory{});
}

}  // namespace lumenook_desktop::test_support
