#pragma once

// The Windows API for the project's own system calls (the command line's
// console, Windows' MIDI input), without the min and max macros (JUCE's and
// the standard library's names) and without what these do not use.
#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif
