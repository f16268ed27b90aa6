// Fennick's entry point: JUCE's own for the platform (WinMain on Windows).

#include "FennickApplication.h"

START_JUCE_APPLICATION (JorvaneApplication)
