#pragma once
// The account the signed-in tests register with the stand-in back end and sign in with.
namespace lumenook_desktop_lib::test_support {

inline constexpr const char* kEmail = "preparer@example.com";
inline constexpr const char* kPassword = "correct horse battery staple";

}  // namespace lumenook_desktop_lib::test_support
