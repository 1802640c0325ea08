#pragma once
// The element handle the whole Drake layer passes around: the raw automation element together with
// the automation client that made it and the clock that times calls on it. "No element" is an empty
// std::optional<Element>, never a handle with a null raw pointer handed out by a search.
#include <memory>
#include <optional>

#include <common/clock.hpp>

#include "platform/uia.hpp"

namespace lumenook_desktop::automation::drake {

// The process's UI Automation client. An absent `automation` means the platform has none: every
// search then answers nothing.
struct UiaClient {
    platform::uia::AutomationPtr automation{};
    std::shared_ptr<lumenook::common::Clock> clock{};
};
using UiaClientPtr = std::shared_ptr<const UiaClient>;

struct Element {
    UiaClientPtr client{};
    platform::uia::ElementPtr raw{};
};
using MaybeElement = std::optional<Element>;

}  // namespace lumenook_desktop::automation::drake
