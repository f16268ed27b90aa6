#pragma once

#include <juce_core/juce_core.h>

/** A file in the temporary folder, deleted when this goes. */
struct TempFile
{
    explicit TempFile (const juce::MemoryBlock& content, const juce::String& name = "update.mid")
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("fennick-test", "")),
          file (folder.getChildFile (name))
    {
        folder.createDirectory();
        file.replaceWithData (content.getData(), content.getSize());
    }

    ~TempFile() { folder.deleteRecursively(); }

    juce::File folder, file;
};
