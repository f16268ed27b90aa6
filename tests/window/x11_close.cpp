// Asks a window to close the way a window manager does: a WM_PROTOCOLS client
// message carrying WM_DELETE_WINDOW.
//   x11_close intern        creates the atoms a window manager would have made
//                           (JUCE only looks them up, and a bare X server has
//                           none: its windows then fail with BadAtom)
//   x11_close <window id>   sends the close request
//   x11_close keys-down     prints the key codes the server holds down, one
//                           per line (nothing when every key is up): a key
//                           left down autorepeats on whatever has the focus

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: x11_close intern | keys-down | <window id>\n");
        return 2;
    }

    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
    {
        std::fprintf (stderr, "x11_close: cannot open the display\n");
        return 1;
    }

    if (std::strcmp (argv[1], "keys-down") == 0)
    {
        char keys[32] {};
        XQueryKeymap (display, keys);

        for (int code = 0; code < 256; ++code)
            if ((keys[code / 8] >> (code % 8)) & 1)
                std::printf ("%d\n", code);

        XCloseDisplay (display);
        return 0;
    }

    const char* windowManagerAtoms[] = { "WM_TAKE_FOCUS",       "_NET_WM_PING",  "WM_CHANGE_STATE",     "WM_STATE",
                                         "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" };

    for (auto* name : windowManagerAtoms)
        XInternAtom (display, name, False);

    Atom protocols = XInternAtom (display, "WM_PROTOCOLS", False);
    Atom deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);

    if (std::strcmp (argv[1], "intern") != 0)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = (Window) std::strtoul (argv[1], nullptr, 0);
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) deleteWindow;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, event.xclient.window, False, NoEventMask, &event);
    }

    XSync (display, False);
    XCloseDisplay (display);
    return 0;
}
