# The Windows build's libraries. Debian packages them only for Linux, so scripts/setup unpacks their
# source packages into LUMENOOK_WINDOWS_DEPS and they are built here with the cross compiler, under the
# same target names the Linux build gets from find_package. The platform's own libraries (WinHTTP,
# bcrypt, user32, ...) come with mingw-w64.
set(LUMENOOK_WINDOWS_DEPS "" CACHE PATH "Unpacked source packages of the Windows build's libraries (scripts/setup)")
if(NOT IS_DIRECTORY "${LUMENOOK_WINDOWS_DEPS}/googletest")
  message(FATAL_ERROR "LUMENOOK_WINDOWS_DEPS (${LUMENOOK_WINDOWS_DEPS}) holds no unpacked sources: run scripts/setup")
endif()
set(deps ${LUMENOOK_WINDOWS_DEPS})

# Third-party code keeps its own warnings: it is read as system headers and built without -Werror.
add_library(lumenook_dep_json INTERFACE)
target_include_directories(lumenook_dep_json SYSTEM INTERFACE ${deps}/nlohmann-json3/include)
add_library(nlohmann_json::nlohmann_json ALIAS lumenook_dep_json)

add_library(lumenook_dep_expected INTERFACE)
target_include_directories(lumenook_dep_expected SYSTEM INTERFACE ${deps}/libexpected-dev/usr/include)
add_library(tl::expected ALIAS lumenook_dep_expected)

add_library(lumenook_dep_fmt STATIC ${deps}/fmtlib/src/format.cc ${deps}/fmtlib/src/os.cc)
target_include_directories(lumenook_dep_fmt SYSTEM PUBLIC ${deps}/fmtlib/include)
target_compile_options(lumenook_dep_fmt PRIVATE -w)
add_library(fmt::fmt ALIAS lumenook_dep_fmt)

# cpp-httplib over Winsock; its TLS and compression are not used by the sidecar's loopback server.
add_library(lumenook_dep_httplib INTERFACE)
target_include_directories(lumenook_dep_httplib SYSTEM INTERFACE ${deps}/cpp-httplib)
target_link_libraries(lumenook_dep_httplib INTERFACE ws2_32 crypt32)
add_library(lumenook::httplib ALIAS lumenook_dep_httplib)

set(gtest_root ${deps}/googletest/googletest)
set(gmock_root ${deps}/googletest/googlemock)
add_library(lumenook_dep_gtest STATIC ${gtest_root}/src/gtest-all.cc)
target_include_directories(lumenook_dep_gtest SYSTEM PUBLIC ${gtest_root}/include PRIVATE ${gtest_root})
target_compile_options(lumenook_dep_gtest PRIVATE -w)
target_link_libraries(lumenook_dep_gtest PUBLIC Threads::Threads)
add_library(lumenook_dep_gmock STATIC ${gmock_root}/src/gmock-all.cc)
target_include_directories(lumenook_dep_gmock SYSTEM PUBLIC ${gmock_root}/include PRIVATE ${gmock_root})
target_compile_options(lumenook_dep_gmock PRIVATE -w)
target_link_libraries(lumenook_dep_gmock PUBLIC lumenook_dep_gtest)
add_library(lumenook_dep_gtest_main STATIC ${gtest_root}/src/gtest_main.cc)
target_compile_options(lumenook_dep_gtest_main PRIVATE -w)
target_link_libraries(lumenook_dep_gtest_main PUBLIC lumenook_dep_gtest)
add_library(GTest::gtest ALIAS lumenook_dep_gtest)
add_library(GTest::gmock ALIAS lumenook_dep_gmock)
add_library(GTest::gtest_main ALIAS lumenook_dep_gtest_main)

unset(deps)
