#pragma once
// The values Drake turned down in this run, by form: their mapping ids are not typed again by a later
// attempt or after Resume. Resume rebuilds its write batch from the back end's unchanged payload, so
// without this a refused value would be sent again on every Resume and the run would loop. The log is
// scoped by form code because one mapping id can be valid on one screen and refused on another, and
// a field is poisoned together with its "verify_" twin (Drake's confirmation box carries the same
// value typed twice; poisoning one alone would let Resume write the refused value into the other).
//
// Ownership: one per run, created empty by the adapter and shared with the field writer, the pause
// controller and the form run context. Threading: the run's automation thread only.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lumenook_desktop/contracts/forms.hpp"

namespace lumenook_desktop::automation::drake {

struct FormResult;

// The id and its twin: "dd.routing_number" <-> "dd.verify_routing_number"; an id without "." alone.
std::vector<std::string> verify_twins(const std::string& mapping_id);

class PoisonedFieldLog {
public:
    const std::optional<std::string>& active_form_code() const { return active_form_code_; }
    // The form new poisonings are filed under; set at the start of every form and of every resume.
    void set_active_form(std::optional<std::string> form_code) { active_form_code_ = std::move(form_code); }
    // Files the id and its twin under the active form; nothing without an id or an active form.
    void poison(const std::optional<std::string>& mapping_id);
    // The poisoned ids of that form (an absent code reads as the empty one).
    const std::set<std::string>& for_form(const std::optional<std::string>& form_code) const;
    // The batch, in its order, less the active form's poisoned fields; each one left out is recorded on
    // the result as skipped with a warning.
    std::vector<contracts::ExecutableField> drop(const std::vector<contracts::ExecutableField>& batch,
                                                 FormResult& result) const;

private:
    std::map<std::string, std::set<std::string>> poisoned_by_form_;
    std::optional<std::string> active_form_code_;
};

}  // namespace lumenook_desktop::automation::drake
