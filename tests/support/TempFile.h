#pragma once

#include <juce_core/juce_core.h>

/** A file in a folder of its own in the temporary folder, deleted when this
    goes. The folder's name is random: test programs run side by side (ctest
    -j), and a name merely unused when looked at may be taken by another
    program before it is made.
*/
struct TempFile
{
    explicit TempFile (const juce::MemoryBlock& content, const juce::String& name = "update.mid")
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("fennick-test-" + juce::Uuid().toDashedString())),
          file (folder.getChildFile (name))
    {
        folder.createDirectory();
        file.replaceWithData (content.getData(), content.getSize());
    }

    ~TempFile() { folder.deleteRecursively(); }

    juce::File folder, file;
};
