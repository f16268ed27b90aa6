#!/usr/bin/env bash
# The engine folders include nothing of its front ends: no ui/, app/ or cli/ header, no
# simulator, no MIDI backend (backends/: the engine reaches ports through its seam), and
# none of JUCE's graphics, GUI, data-structure, audio-device or message-loop (events)
# modules: the engine runs on whatever Scheduler it is given. (engine_tests links the
# engine with none of them, so a use that does not come through an include fails there.)
# Usage: layering_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
engine=(protocol firmware midi log loop session service history)
pattern='#include[[:space:]]*[<"]([./]*)(ui|app|cli|simulator|backends)/|#include[[:space:]]*<juce_(gui_basics|gui_extra|graphics|data_structures|audio_devices|events)/'

found=$(cd "$source_dir" && grep -rnE "$pattern" "${engine[@]}" || true)

if [ -n "$found" ]; then
    echo "the engine includes the window's code, a backend or a JUCE module it must not:"
    echo "$found"
    exit 1
fi

# A check that could not see the folders would pass for nothing.
for folder in "${engine[@]}"; do
    if ! ls "$source_dir/$folder"/*.h >/dev/null 2>&1; then
        echo "no headers in $source_dir/$folder"
        exit 1
    fi
done

echo "engine folders (${engine[*]}): no include of ui/, app/, cli/, simulator/, backends/, a JUCE GUI, audio-device or events module"
