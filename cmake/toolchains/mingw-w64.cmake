# Cross-build for 64-bit Windows with Debian's MinGW-w64, posix thread model
# (JUCE needs std::thread). The libraries MinGW lacks (libpng, libjpeg-turbo,
# GoogleTest) come from FENNICK_WINDOWS_DEPS, built by scripts/windows/third-party.
set (CMAKE_SYSTEM_NAME Windows)
set (CMAKE_SYSTEM_PROCESSOR x86_64)

set (FENNICK_MINGW_TRIPLE x86_64-w64-mingw32)
set (CMAKE_C_COMPILER   ${FENNICK_MINGW_TRIPLE}-gcc-posix)
set (CMAKE_CXX_COMPILER ${FENNICK_MINGW_TRIPLE}-g++-posix)
set (CMAKE_RC_COMPILER  ${FENNICK_MINGW_TRIPLE}-windres)

# Try-compiles and the third-party builds inherit the deps folder through the environment.
if (NOT FENNICK_WINDOWS_DEPS AND DEFINED ENV{FENNICK_WINDOWS_DEPS})
    set (FENNICK_WINDOWS_DEPS "$ENV{FENNICK_WINDOWS_DEPS}")
endif()

set (CMAKE_FIND_ROOT_PATH /usr/${FENNICK_MINGW_TRIPLE} ${FENNICK_WINDOWS_DEPS})
set (CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set (CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set (CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test executables run under wine (ctest, and GoogleTest's discovery), through
# a launcher that tells wine's own failure to start from the test's.
set (CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../../tests/win32/wine_test_program.sh)
