#pragma once
// Another program writing a file without sharing it, as Windows lets a program do: while it holds the
// file, opening it to read it, copying, renaming and deleting it fail with a sharing violation (its
// metadata still reads). On Windows it is a real handle opened for writing with no share mode; where
// the system has no share modes, the file-system fault layer plays it (FaultyFileSystem).
#include <filesystem>
#include <utility>

#include <gtest/gtest.h>

#include "platform/file_system_faults.hpp"

#ifdef _WIN32
#include <windows.h>

#include "platform/windows/handle.hpp"
#endif

namespace lumenook_desktop_lib::test_support {

class UnsharedWriter {
public:
    // Holds `path` from now until destroyed; `files` is the fault layer the code under test uses.
    UnsharedWriter(platform::FaultyFileSystem& files, std::filesystem::path path)
        : files_(files), path_(std::move(path)) {
#ifdef _WIN32
        handle_.reset(CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_TRUE(handle_) << "CreateFileW failed: error " << GetLastError();
#else
        files_.hold_without_sharing(path_);
#endif
    }
    ~UnsharedWriter() {
#ifndef _WIN32
        files_.release(path_);
#endif
    }
    UnsharedWriter(const UnsharedWriter&) = delete;
    UnsharedWriter& operator=(const UnsharedWriter&) = delete;

private:
    [[maybe_unused]] platform::FaultyFileSystem& files_;
    std::filesystem::path path_;
#ifdef _WIN32
    platform::windows::Handle handle_;
#endif
};

}  // namespace lumenook_desktop_lib::test_support
