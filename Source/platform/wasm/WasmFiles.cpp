// The one function JUCE's core leaves out for WebAssembly: where the special
// folders are. Under node or in a browser there is one file system, the
// runtime's; the engine asks only for the temporary folder.

#include <juce_core/juce_core.h>

namespace juce
{
File File::getSpecialLocation (const SpecialLocationType type)
{
    return File (type == tempDirectory ? "/tmp" : "/");
}
} // namespace juce
