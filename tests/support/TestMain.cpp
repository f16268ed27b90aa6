// Runs the tests on a JUCE message thread (this one), without a display.

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>

int main (int argc, char** argv)
{
#if JUCE_LINUX
    // JUCE falls back to display :0 when DISPLAY is unset; point it at one
    // that cannot exist, so no test of a window depends on (or dies with) an
    // X server that happens to be running.
    setenv ("DISPLAY", ":65535", 1);
#endif

    juce::ScopedJuceInitialiser_GUI messageThread;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
