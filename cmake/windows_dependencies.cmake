# The Windows build's libraries. Debian packages them only for Linux, so scripts/setup unpacks their
# source packages into LUMENOOK_WINDOWS_DEPS and they are built here with the cross compiler, under the
# same target names the Linux build gets from find_package. The platform's own libraries (WinHTTP,
# bcrypt, user32, ...) come with mingw-w64.
set(LUMENOOK_WINDOWS_DEPS "" CACHE PATH "Unpacked source packages of the Windows build's libraries (scripts/setup)")
foreach(dep googletest icu sqlite3 brotli libpng1.6)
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
find_package(ZLIB REQUIRED)

# The Document Drop store (document_drop/db/sqlite.cpp): the single-file form scripts/setup generates.
# Of the Linux build's options (Debian's) those the store notices: safe for use from many threads (a
# connection opened without its own mutex is still the caller's to serialise), and deleted content
# overwritten in the file. JSON functions are built in; the store uses no full-text search and turns
# foreign keys on itself.
add_library(lumenook_dep_sqlite STATIC ${deps}/sqlite3/sqlite3.c)
target_include_directories(lumenook_dep_sqlite SYSTEM PUBLIC ${deps}/sqlite3)
target_compile_definitions(lumenook_dep_sqlite PRIVATE SQLITE_THREADSAFE=1 SQLITE_SECURE_DELETE)
target_compile_options(lumenook_dep_sqlite PRIVATE -w)
add_library(SQLite::SQLite3 ALIAS lumenook_dep_sqlite)

# The embedded front end (assets/brotli.cpp): the build step compresses, the host decompresses an asset
# as a page asks for it. Built at -O1: the files are small, and decoding them stays quick.
set(brotli_root ${deps}/brotli/c)
file(GLOB brotli_sources ${brotli_root}/common/*.c ${brotli_root}/enc/*.c ${brotli_root}/dec/*.c)
add_library(lumenook_dep_brotli STATIC ${brotli_sources})
target_include_directories(lumenook_dep_brotli SYSTEM PUBLIC ${brotli_root}/include)
target_compile_options(lumenook_dep_brotli PRIVATE -w -O1)
add_library(lumenook::brotli ALIAS lumenook_dep_brotli)
unset(brotli_sources)
unset(brotli_root)

# The support screenshot (commands/diagnostics.cpp), over the zlib above, with the library's own
# prebuilt configuration header (the full feature set, no processor-specific code). Built at -O1: one
# image per support report.
set(png_root ${deps}/libpng1.6)
configure_file(${png_root}/scripts/pnglibconf.h.prebuilt ${CMAKE_BINARY_DIR}/windows-deps/png/pnglibconf.h COPYONLY)
set(png_sources png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset pngtrans pngwio
  pngwrite pngwtran pngwutil)
list(TRANSFORM png_sources PREPEND ${png_root}/)
list(TRANSFORM png_sources APPEND .c)
add_library(lumenook_dep_png STATIC ${png_sources})
target_include_directories(lumenook_dep_png SYSTEM PUBLIC ${png_root} ${CMAKE_BINARY_DIR}/windows-deps/png)
target_compile_options(lumenook_dep_png PRIVATE -w -O1)
target_link_libraries(lumenook_dep_png PUBLIC ZLIB::ZLIB)
add_library(PNG::PNG ALIAS lumenook_dep_png)
unset(png_sources)
unset(png_root)

# The update signature's Ed25519 and BLAKE2b-512 (platform/plugins/minisign.cpp): Debian's own static
# builds for mingw-w64 (libgcrypt-mingw-w64-dev, libgpg-error-mingw-w64-dev), with the system
# libraries they call (sockets, the registry, and the window calls of the random pool's gatherer).
find_library(LUMENOOK_GCRYPT_LIBRARY NAMES libgcrypt.a REQUIRED)
find_library(LUMENOOK_GPG_ERROR_LIBRARY NAMES libgpg-error.a REQUIRED)
add_library(lumenook_dep_gpg_error STATIC IMPORTED)
set_target_properties(lumenook_dep_gpg_error PROPERTIES IMPORTED_LOCATION ${LUMENOOK_GPG_ERROR_LIBRARY}
  INTERFACE_LINK_LIBRARIES "ws2_32;advapi32;user32")
add_library(lumenook_dep_gcrypt STATIC IMPORTED)
set_target_properties(lumenook_dep_gcrypt PROPERTIES IMPORTED_LOCATION ${LUMENOOK_GCRYPT_LIBRARY}
  INTERFACE_LINK_LIBRARIES lumenook_dep_gpg_error)
add_library(lumenook::gcrypt ALIAS lumenook_dep_gcrypt)

unset(deps)
