// Entry point of the GoogleTest programs that need a display: unlike the other
// tests' (support/TestMain.cpp), it leaves DISPLAY as gtest_on_xvfb.sh set it.

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
