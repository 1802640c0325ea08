# The Windows build's libraries. Debian packages them only for Linux, so scripts/setup unpacks their
# source packages into LUMENOOK_WINDOWS_DEPS and they are built here with the cross compiler, under the
# same target names the Linux build gets from find_package. The platform's own libraries (WinHTTP,
# bcrypt, user32, ...) come with mingw-w64.
set(LUMENOOK_WINDOWS_DEPS "" CACHE PATH "Unpacked source packages of the Windows build's libraries (scripts/setup)")
foreach(dep googletest icu)
  if(NOT IS_DIRECTORY "${LUMENOOK_WINDOWS_DEPS}/${dep}")
    message(FATAL_ERROR "LUMENOOK_WINDOWS_DEPS (${LUMENOOK_WINDOWS_DEPS}) holds no unpacked ${dep}: run scripts/setup")
  endif()
endforeach()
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

# Of ICU's common library only what the text functions (common/src/text.cpp) reach: case mapping and
# folding, the character properties, and what those pull in at link time (the locale and data-loading
# core that ICU's platform layer uses), with ICU's stub data. The case and property tables are compiled
# into ucase.cpp and uchar.cpp, so no data file is ever loaded. The list is the set of objects the
# linker takes for text.cpp from the whole library; a new ICU call in common/ may need it to grow (the
# link then names the missing symbol). Conversion, break iteration and services are configured out,
# and the rest of the library is simply not compiled. ICU's sources are C++17 and are built at -O1:
# what the functions do per character is small, and this keeps their compile time short.
set(icu_root ${deps}/icu/source)
set(icu_common
  appendable bytesinkutil bytestream bytestrie charstr cmemory cstring edits localebuilder locid loclikely
  locmap patternprops propname putil resource stringpiece uarrsort ucase uchar ucln_cmn ucmndata ucol_swp
  udata udatamem udataswp uenum uhash uinvchar uloc uloc_keytype uloc_tag umapfile umath umutex unistr
  unistr_case uobject uresbund uresdata uscript_props ustrcase ustrcase_locale ustrenum ustring ustrtrns
  utf_impl util utrace utrie2 utrie_swap uvector wintz)
list(TRANSFORM icu_common PREPEND ${icu_root}/common/)
list(TRANSFORM icu_common APPEND .cpp)
add_library(lumenook_dep_icuuc STATIC ${icu_common} ${icu_root}/stubdata/stubdata.cpp)
target_include_directories(lumenook_dep_icuuc SYSTEM PUBLIC ${icu_root}/common)
target_compile_definitions(lumenook_dep_icuuc
  PUBLIC U_STATIC_IMPLEMENTATION U_CHARSET_IS_UTF8=1 UCONFIG_NO_CONVERSION=1 UCONFIG_NO_SERVICE=1
         UCONFIG_NO_BREAK_ITERATION=1
  PRIVATE U_COMMON_IMPLEMENTATION)
set_target_properties(lumenook_dep_icuuc PROPERTIES CXX_STANDARD 17)
target_compile_options(lumenook_dep_icuuc PRIVATE -w -O1)
add_library(ICU::uc ALIAS lumenook_dep_icuuc)
unset(icu_common)
unset(icu_root)

# zlib is Debian's own build for mingw-w64 (libz-mingw-w64-dev), taken as its static archive so the
# programs need no zlib1.dll beside them.
set(ZLIB_USE_STATIC_LIBS ON)

unset(deps)
