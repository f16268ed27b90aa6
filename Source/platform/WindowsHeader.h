#pragma once

// The Windows API for the command line's own system calls, without the
// min and max macros (JUCE's and the standard library's names) and without
// what a console program does not use.
#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif
