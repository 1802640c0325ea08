// The system seam against this process, the prefix's drives, registry and files.
#include "platform/windows/sys_api.hpp"
#include "platform/windows/wide_text.hpp"

// After the seam's header: the platform's macros take the seam's constant names from here on.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

namespace pw = platform::windows;
namespace ps = platform::sys;

class SysApiTest : public ::testing::Test {
protected:
    std::unique_ptr<ps::Api> api = pw::make_sys_api();
};

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(SysApiTest, TheOwnProcessOpensAndNamesItsImage) {
    const auto pid = api->GetCurrentProcessId();
    EXPECT_EQ(pid, ::GetCurrentProcessId());
    const auto process = api->OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, false, pid);
    ASSERT_TRUE(process) << process.error();
    const auto image = api->QueryFullProcessImageNameW(*process, MAX_PATH);
    ASSERT_TRUE(image) << image.error();
    EXPECT_TRUE(ends_with(*image, "\\sidecar_windows_tests.exe")) << *image;
    // Too short a buffer is the call's own failure, not a cut path.
    const auto cut = api->QueryFullProcessImageNameW(*process, 4);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error(), static_cast<ps::DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_TRUE(api->CloseHandle(*process));
    EXPECT_TRUE(api->ProcessIdToSessionId(pid));

    const auto none = api->OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, false, 0xFFFFFFF0u);
    ASSERT_FALSE(none);
    EXPECT_NE(none.error(), 0u);
}

// The integrity level is the token's own (medium for a normal start, high when elevated), in the
// Windows header's numbers (the seam's constants of the same names carry them); a process that is not
// there has none.
TEST_F(SysApiTest, TheOwnIntegrityLevelIsReadAndAMissingProcessHasNone) {
    static_assert(SECURITY_MANDATORY_MEDIUM_RID == 0x2000 && SECURITY_MANDATORY_HIGH_RID == 0x3000);
    const auto own = api->GetProcessIntegrityLevel(api->GetCurrentProcessId());
    ASSERT_TRUE(own) << own.error();
    EXPECT_GE(*own, static_cast<ps::DWORD>(SECURITY_MANDATORY_MEDIUM_RID));
    EXPECT_LE(*own, static_cast<ps::DWORD>(SECURITY_MANDATORY_SYSTEM_RID));
    const auto none = api->GetProcessIntegrityLevel(0xFFFFFFF0u);
    ASSERT_FALSE(none);
    EXPECT_NE(none.error(), 0u);
}

TEST_F(SysApiTest, TheSystemDriveIsFixedAndNotANetworkDrive) {
    EXPECT_NE(api->GetLogicalDrives() & (1u << 2), 0u);  // C:
    EXPECT_EQ(api->GetDriveTypeW("C:\\"), static_cast<ps::UINT>(DRIVE_FIXED));
    EXPECT_FALSE(api->WNetGetConnectionW("C:", 260));
}

TEST_F(SysApiTest, EnvironmentVariablesReadSetEmptyOrUnsetAndExpand) {
    ASSERT_TRUE(SetEnvironmentVariableW(L"LUMENOOK_SEAM_TEST", L"caf\u00e9"));
    ASSERT_TRUE(SetEnvironmentVariableW(L"LUMENOOK_SEAM_EMPTY", L""));
    SetEnvironmentVariableW(L"LUMENOOK_SEAM_UNSET", nullptr);
    EXPECT_EQ(api->GetEnvironmentVariableW("LUMENOOK_SEAM_TEST"), "caf\u00e9");
    EXPECT_EQ(api->GetEnvironmentVariableW("LUMENOOK_SEAM_EMPTY"), "");
    EXPECT_EQ(api->GetEnvironmentVariableW("LUMENOOK_SEAM_UNSET"), std::nullopt);
    EXPECT_EQ(api->ExpandEnvironmentStringsW("%LUMENOOK_SEAM_TEST%\\x %LUMENOOK_SEAM_UNSET%"),
              "caf\u00e9\\x %LUMENOOK_SEAM_UNSET%");
    SetEnvironmentVariableW(L"LUMENOOK_SEAM_TEST", nullptr);
    SetEnvironmentVariableW(L"LUMENOOK_SEAM_EMPTY", nullptr);
}

TEST_F(SysApiTest, ARegistryStringReadsBackUnexpandedAndAMissingOneIsItsError) {
    const wchar_t* key = L"Software\\Lumenook\\SeamTest";
    const std::wstring value = L"%TEMP%\\caf\u00e9";
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key, L"Folder", REG_EXPAND_SZ, value.c_str(),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    EXPECT_EQ(api->RegGetCurrentUserString("Software\\Lumenook\\SeamTest", "Folder"), "%TEMP%\\caf\u00e9");
    const auto missing = api->RegGetCurrentUserString("Software\\Lumenook\\SeamTest", "Nothing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), static_cast<ps::DWORD>(ERROR_FILE_NOT_FOUND));
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Lumenook");
}

TEST_F(SysApiTest, FoldersAndFilesAreMadeOnceAndRemovedWithTheirErrorsAsValues) {
    const std::string base = api->ExpandEnvironmentStringsW("%TEMP%") + "\\lumenook-seam-" + std::to_string(GetCurrentProcessId());
    const std::string folder = base + "\\a\\b";
    const std::string file = folder + "\\note.txt";

    ASSERT_TRUE(api->CreateDirectoryTree(folder));
    EXPECT_TRUE(api->CreateDirectoryTree(folder));  // an existing folder is no failure
    EXPECT_TRUE(api->PathExists(folder));
    ASSERT_TRUE(api->CreateNewFile(file));
    EXPECT_TRUE(api->PathExists(file));

    struct Case { const char* what; ps::Result<void> result; ps::DWORD error; };
    const Case cases[] = {
        {"a second new file", api->CreateNewFile(file), ERROR_FILE_EXISTS},
        {"a folder over a file", api->CreateDirectoryTree(file), ERROR_ALREADY_EXISTS},
        {"a file in a missing folder", api->CreateNewFile(base + "\\missing\\x.txt"), ERROR_PATH_NOT_FOUND},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(c.result) << c.what;
        EXPECT_EQ(c.result.error(), c.error) << c.what;
    }
    ASSERT_TRUE(api->DeleteFileW(file));
    EXPECT_FALSE(api->PathExists(file));
    const auto again = api->DeleteFileW(file);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), static_cast<ps::DWORD>(ERROR_FILE_NOT_FOUND));

    for (const auto& made : {folder, base + "\\a", base}) RemoveDirectoryW(pw::widen(made).c_str());
}

TEST_F(SysApiTest, TheInputDesktopIsNamedAndTheDpiIsRead) {
    const auto desktop = api->OpenInputDesktop(0, false, DESKTOP_READOBJECTS);
    ASSERT_TRUE(desktop) << desktop.error();
    EXPECT_EQ(api->GetUserObjectInformationW(*desktop, UOI_NAME, 256), "Default");
    EXPECT_TRUE(api->CloseDesktop(*desktop));

    const auto dpi = api->GetDpiForSystem();
    ASSERT_TRUE(dpi) << dpi.error();
    EXPECT_GE(*dpi, 96u);
    EXPECT_TRUE(api->IsProcessDPIAware());
    EXPECT_GT(api->GetSystemMetrics(SM_CXSCREEN), 0);
}

}  // namespace
