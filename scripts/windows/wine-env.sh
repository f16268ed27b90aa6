# Sourced by what runs the Windows build under wine (scripts/run --windows and
# the tests' wine session): a 64-bit prefix of the project's own, quiet, and
# without the Mono and Gecko installers (nothing here needs .NET or a browser
# engine). The user's own ~/.wine is never touched.

export WINEARCH=win64
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES="mscoree,mshtml="

# wine_prefix <folder>: uses the folder as the wine prefix, making it on first use.
wine_prefix()
{
    export WINEPREFIX=$1
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        mkdir -p "$WINEPREFIX"
        wineboot --init >/dev/null 2>&1 || { echo "wineboot could not make the prefix $WINEPREFIX" >&2; return 1; }
        # wineboot returns before the new prefix is set up; a program started
        # meanwhile may get a window that never receives input. Wait for the
        # set-up's processes, and the wineserver with them, to end.
        wineserver -w
    fi
}
