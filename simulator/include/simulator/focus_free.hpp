#pragma once
// Test helpers: prove from the recorder that a sequence of operations left the preparer's foreground
// window alone and used no real input (no keystrokes, clicks or pointer moves on the shared desktop),
// or that it only read.
#include <string>

#include <gtest/gtest.h>

#include "simulator/desktop.hpp"

namespace lumenook::simulator {

// Checks the events recorded from position `since` on (Recorder::size() before the operations).
inline ::testing::AssertionResult stayed_focus_free(const Desktop& desktop, std::size_t since, HWND foreground_before) {
    const auto events = desktop.recorder().events();
    for (std::size_t i = since; i < events.size(); ++i) {
        const auto& e = events[i];
        switch (e.kind) {
            case Event::Kind::ForegroundChange:
                return ::testing::AssertionFailure() << "event " << i << " changed the foreground window to " << e.hwnd;
            case Event::Kind::RealInput:
                return ::testing::AssertionFailure() << "event " << i << " sent real input (kind " << e.msg << ")";
            case Event::Kind::CursorMove:
                return ::testing::AssertionFailure() << "event " << i << " moved the mouse pointer";
            default: break;
        }
    }
    if (desktop.foreground() != foreground_before)
        return ::testing::AssertionFailure() << "the foreground window is " << desktop.foreground() << ", was "
                                             << foreground_before;
    return ::testing::AssertionSuccess();
}

// Checks that from position `since` on only reads were made: no press, no posted or sent command, no
// value set, no focus or foreground change, no real input. Reading a window's text (WM_GETTEXT,
// WM_GETTEXTLENGTH) is the one message allowed.
inline ::testing::AssertionResult only_read(const Desktop& desktop, std::size_t since) {
    const auto events = desktop.recorder().events();
    for (std::size_t i = since; i < events.size(); ++i) {
        const auto& e = events[i];
        const bool text_read = e.kind == Event::Kind::SendMessage &&
                               (e.msg == platform::win32::WM_GETTEXT || e.msg == platform::win32::WM_GETTEXTLENGTH);
        if (!text_read)
            return ::testing::AssertionFailure() << "event " << i << " (kind " << static_cast<int>(e.kind) << ", msg "
                                                 << e.msg << ", target '" << e.target << "') is not a read";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace lumenook::simulator
