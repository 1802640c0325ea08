#pragma once
// The host's entry: brings the host up in its fixed order, hands the main thread to the desktop
// framework's event loop and shuts down on its exit event.
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <common/clock.hpp>
#include <common/task_runtime.hpp>

#include "app_identity.hpp"
#include "commands/command_table.hpp"
#include "logging/logging.hpp"
#include "platform/audio.hpp"
#include "platform/credentials.hpp"
#include "platform/desktop.hpp"

namespace lumenook_desktop_lib {

namespace document_drop::runtime {
struct DocumentDropRuntimeState;
}

inline constexpr std::string_view kMinimizedArg = "--minimized";

struct RunOptions {
    std::vector<std::string> args;  // the program's arguments, program name first
    // The folder the program was started in, against which relative arguments are read; empty: the
    // process's current folder when run begins.
    std::filesystem::path working_folder;
    std::shared_ptr<lumenook::common::Clock> clock = lumenook::common::real_clock();
    lumenook::common::TaskRuntimeOptions runtime;
    // Off for tests that install their own logging sink before calling run.
    bool install_logging = true;
    // Where the installed logging's console lines go; none: no console lines. The headless desktop
    // keeps standard output for its control channel's replies and logs to standard error.
    std::ostream* console = &std::cout;
    // The credential store for the sign-in record; none: the desktop session's Secret Service.
    std::shared_ptr<platform::CredentialBackend> credentials;
    // The audio output the alert chime plays on; none: the sound system's default device.
    std::shared_ptr<platform::AudioOutput> audio;
};

// Every command of every family that is built.
std::shared_ptr<commands::CommandTable> build_command_table();

// The Document Drop runtime record as the host runs it: the folder passes in each maintenance cycle,
// the presence watcher while nobody is signed in.
std::shared_ptr<document_drop::runtime::DocumentDropRuntimeState> make_document_drop_runtime();

// Runs the host on the calling thread until the exit event has been handled; answers the process's
// exit code (the one asked for, or 101 when start-up failed).
int run(platform::Desktop& desktop, RunOptions options);

}  // namespace lumenook_desktop_lib
