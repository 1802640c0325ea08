# Cross-building the Windows programs with mingw-w64 (GCC's posix thread model, so std::thread and
# std::mutex are there), linked statically so a program runs without the compiler's DLLs beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LUMENOOK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LUMENOOK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUMENOOK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LUMENOOK_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${LUMENOOK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 10 is the oldest system served; the W entry points of the API.
add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE)
# The standard library's semaphores on the thread library's own (POSIX) semaphores. Its default here,
# on atomic waits, can miss a wake-up on a system without futexes: std::stop_callback waits on such a
# semaphore when a stop request is running its callback on another thread, so a thread that ended a
# stop-aware wait (condition_variable_any with a stop_token, every Clock wait) just as it was stopped
# could hang for good; CTest saw test programs stall until their time-out. One setting for every
# translation unit, the libraries built from source included, so that all agree on the type.
add_compile_definitions(_GLIBCXX_USE_POSIX_SEMAPHORE=1)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# The programs start at wmain (UTF-16 arguments); test programs keep the test framework's main.
set(LUMENOOK_WIDE_ENTRY_LINK_OPTIONS -municode)
