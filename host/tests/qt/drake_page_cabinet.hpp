#pragma once
// What the window tests of the client-creation page's Drake Documents import share: the page's current
// tax year, and this year's working cabinet on drive C of a fixture that LUMENOOK_DRAKE_DRIVE_BASE
// names while the cabinet lives, with three clients: DOE, JANE with two documents, SMITH, JOHN with
// one and BROWN, BOB with none.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <testing/drake_cabinet.hpp>

#include "drake_documents/services.hpp"

namespace lumenook_desktop_lib::test_support {

// The page's current tax year: this calendar year in December, the previous one before.
inline int current_tax_year() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    return 1900 + local.tm_year - (local.tm_mon == 11 ? 0 : 1);
}

inline std::string read_whole_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct ThreeClientCabinet {
    static constexpr std::uint32_t kJane = 987651234;
    static constexpr std::uint32_t kJohn = 111111111;
    static constexpr std::uint32_t kBob = 123456789;

    ThreeClientCabinet() {
        ::setenv(drake_documents::kDriveBaseVariable, drives.c_str(), 1);
        drake.write_roster({{"DOE, JANE", kJane, "jane@doe.example", 'I'}, {"SMITH, JOHN", kJohn, ""}, {"BROWN, BOB", kBob, ""}});
        jane = drake.add_client(kJane, 0, {"W2.pdf", "1040.pdf"});
        john = drake.add_client(kJohn, 0, {"a.pdf"});
        bob = drake.add_client(kBob, 0, {});
        lumenook::testing::drake_cabinet::write_file(jane / "Documents" / "W2.pdf", "%PDF-1.4 wages of Jane");
        lumenook::testing::drake_cabinet::write_file(jane / "Documents" / "1040.pdf", "%PDF-1.4 last year's return");
    }
    ~ThreeClientCabinet() { ::unsetenv(drake_documents::kDriveBaseVariable); }
    ThreeClientCabinet(const ThreeClientCabinet&) = delete;
    ThreeClientCabinet& operator=(const ThreeClientCabinet&) = delete;

    // The folder Drake gives a client of `roster_number` in this cabinet.
    std::filesystem::path client_folder(std::uint32_t roster_number) const {
        return drake.root() / "DT" / std::to_string(roster_number % 10) /
               lumenook::testing::drake_cabinet::folder_name_of(roster_number);
    }

    const int tax_year = current_tax_year();
    lumenook::testing::drake_cabinet::CabinetFixture fixture;
    const std::filesystem::path drives = fixture.substitute_drives();
    lumenook::testing::drake_cabinet::WorkingCabinet drake{
        fixture.drive("drive-c") / ("DRAKE" + std::to_string(tax_year % 100 + 100).substr(1))};
    std::filesystem::path jane, john, bob;
};

}  // namespace lumenook_desktop_lib::test_support
