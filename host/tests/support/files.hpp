#pragma once
// File helpers for host tests: a temporary folder removed with everything in it (the one every room's
// tests share), whole-file reads, a program put in place, and symbolic links where the system lets the
// test make them.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <testing/temp_folder.hpp>

namespace lumenook_desktop_lib::test_support {

using TempFolder = lumenook::testing::TempFolder;

// The file's bytes; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Puts `from` at `to`: a hard link where the file system allows, else a copy.
inline void install_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::error_code ec;
    std::filesystem::remove(to, ec);
    std::filesystem::create_hard_link(from, to, ec);
    if (ec) std::filesystem::copy_file(from, to);
}

// Makes the symbolic link `link` to `target` (a folder link when `folder`), answering why the system
// refused. Linux makes any; Windows makes one only for a user who holds the privilege or in developer
// mode, and Wine makes none.
inline std::error_code make_symlink(const std::filesystem::path& target, const std::filesystem::path& link,
                                    bool folder = false) {
    std::error_code ec;
    if (folder) std::filesystem::create_directory_symlink(target, link, ec);
    else std::filesystem::create_symlink(target, link, ec);
    return ec;
}

// Whether a refused link is this system's rule rather than a fault: only then may a test leave out
// what needs one.
#ifdef _WIN32
inline constexpr bool kLinksMayBeRefused = true;
#else
inline constexpr bool kLinksMayBeRefused = false;
#endif

}  // namespace lumenook_desktop_lib::test_support
