# Sourced by the window tests: starts a private Xvfb, stops it on exit.
# Sets DISPLAY; the caller's EXIT trap should call xvfb_stop. -noreset keeps
# atoms interned by a client that has gone (the server would reset otherwise).
# Inside the Windows build's wine session (tests/win32/wine_session.sh) the
# tests use the session's display, FENNICK_SHARED_DISPLAY, which wine is bound to.

# xvfb_start <x11_close>: the helper interns the window-manager atoms, without
# which JUCE's windows fail on a bare server.
xvfb_start()
{
    local closer=$1 fd_file

    # The same chooser whatever the machine has installed (zenity, kdialog): JUCE's own.
    export PATH="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/juce-chooser:$PATH"

    if [ -n "${FENNICK_SHARED_DISPLAY:-}" ]; then
        export DISPLAY=$FENNICK_SHARED_DISPLAY
        "$closer" intern
        return
    fi

    fd_file=$(mktemp)
    # Key repeats only after a minute by default: a journey that holds a key
    # on purpose (XVFB_AUTOREPEAT_DELAY_MS) gets them as a desktop does.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset -ardelay "${XVFB_AUTOREPEAT_DELAY_MS:-60000}" \
        3>"$fd_file" >/dev/null 2>&1 &
    XVFB_PID=$!

    for _ in $(seq 100); do
        [ -s "$fd_file" ] && break
        sleep 0.05
    done

    if [ ! -s "$fd_file" ]; then
        echo "Xvfb did not start" >&2
        return 1
    fi

    export DISPLAY=":$(head -n1 "$fd_file")"
    rm -f "$fd_file"
    "$closer" intern
}

xvfb_stop()
{
    [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
    return 0
}

# Waits up to $2 seconds for a window whose name is exactly $1; prints its id.
# A JUCE window that switches to the native title bar replaces its first X
# window, at once on Linux, after a while under wine when the program starts
# slowly; so an id counts only once it has stayed the newest for about a second
# (times PATIENCE, on a slow machine).
wait_for_window()
{
    local name=$1 seconds=${2:-10} id seen stable=0 settled=$((3 * ${PATIENCE:-1}))
    for _ in $(seq $((seconds * 10))); do
        id=$(xdotool search --name "^${name}\$" 2>/dev/null | tail -n1)
        if [ -n "$id" ] && [ "$id" = "${seen:-}" ] && xdotool getwindowgeometry "$id" >/dev/null 2>&1; then
            stable=$((stable + 1))
            if [ "$stable" -ge "$settled" ]; then
                echo "$id"
                return 0
            fi
            sleep 0.3
            continue
        fi
        seen=$id
        stable=0
        sleep 0.1
    done
    return 1
}

# What runs a program of either build: wine for a Windows .exe, nothing for
# anything else. Use unquoted, before the program: $(runner "$app") "$app" &
# (so that $! is the program itself).
runner()
{
    case "$1" in
        *.exe) echo wine ;;
    esac
}
