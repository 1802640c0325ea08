#pragma once
// Reads of an element already in hand, each with its outcome, so that a caller for which an empty
// answer means "go ahead" can refuse to go ahead when the question was never answered. An empty
// enumeration from the root of a read is tested for liveness before it is believed: a released
// element can answer an empty list without an error.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lumenook_desktop/automation/drake/element.hpp"
#include "lumenook_desktop/automation/drake/uia_find/health.hpp"

namespace lumenook_desktop::automation::drake::uia_find {

enum class Outcome { found, absent, unreachable };
const char* outcome_name(Outcome outcome);

struct Children {
    Outcome outcome = Outcome::absent;
    std::vector<Element> items{};  // empty unless found
    bool unreachable() const { return outcome == Outcome::unreachable; }
};

inline constexpr const char* DEAD_REFERENCE_ERROR = "DeadReferenceError";
inline constexpr const char* DEAD_REFERENCE_MESSAGE = "empty enumeration from a dead reference";

bool element_alive(const MaybeElement& element);
// The direct children, listed in one cross-process call that also fetches what `also` names of each
// (read back with the searched_* helpers below without another call).
Children children(const MaybeElement& element, const std::string& what, bool verify_empty = true,
                  const platform::uia::CacheRequest& also = {});
// Every descendant (optionally of one control type) through the walker, in document order; one call
// per element listed, fetching what `also` names as children() does.
Children descendants(const MaybeElement& element, const std::string& what, bool verify_empty = true,
                     const std::optional<std::string>& control_type = std::nullopt,
                     const platform::uia::CacheRequest& also = {});

// The getter's value; the default when there is no element or the read fails (counted unreachable).
template <class T>
T read(const MaybeElement& element, const std::function<T(platform::uia::Element&)>& getter, T fallback,
       const std::string& what);

std::string automation_id(const MaybeElement& element);
std::string control_type(const MaybeElement& element);
// The first element with the AutomationId down to `max_depth` + 1 levels below the root; each level
// is counted.
MaybeElement walk_for_auto_id(const MaybeElement& root, const std::string& auto_id, int max_depth,
                              const std::string& what);
Children children_of_type(const MaybeElement& element, const std::string& wanted, const std::string& what,
                          const platform::uia::CacheRequest& also = {});

// The direct children in the raw view, listed in one cross-process call with the AutomationId and
// control type of each fetched along (what the walks compare), and what `also` names; raises ComError.
std::vector<platform::uia::ElementPtr> raw_children(const Element& element, const platform::uia::CacheRequest& also = {});

// A property the search that handed out `element` fetched with it (raw_children, or an enumeration
// whose cache request named it); nothing when it did not, or fetched no value.
std::optional<platform::uia::Variant> searched_property(platform::uia::Element& element,
                                                        platform::uia::PropertyId property);
// The AutomationId and control type as the search fetched them, else read live (raising ComError as
// the live read does). For comparing an element right after the search that found it: a fetched value
// is what the element showed then.
std::string searched_automation_id(platform::uia::Element& element);
platform::uia::ControlTypeId searched_control_type(platform::uia::Element& element);
// A text property as the search fetched it: empty when it came without a value (an element without
// the property's pattern has none), nothing when the search did not fetch it.
std::optional<std::string> searched_text(platform::uia::Element& element, platform::uia::PropertyId property);
// The Name as the search fetched it, else read live (raising ComError as the live read does).
std::string searched_name(platform::uia::Element& element);
// searched_name of a listed element; empty when there is none or it cannot say (not counted, as a
// window title's read).
std::string listed_name(const MaybeElement& element);
// What the listings ask for beside the ids when the caller reads the children's names.
const platform::uia::CacheRequest& name_request();

// Implementation of the template.
void count_read_failure(const std::string& what, const platform::uia::ComError& error, double duration);
lumenook::common::SteadyTime read_start(const Element& element);
double read_elapsed(const Element& element, lumenook::common::SteadyTime start);

template <class T>
T read(const MaybeElement& element, const std::function<T(platform::uia::Element&)>& getter, T fallback,
       const std::string& what) {
    if (!element || !element->raw) return fallback;
    const auto start = read_start(*element);
    try {
        return getter(*element->raw);
    } catch (const platform::uia::ComError& e) {
        count_read_failure(what, e, read_elapsed(*element, start));
        return fallback;
    }
}

}  // namespace lumenook_desktop::automation::drake::uia_find
