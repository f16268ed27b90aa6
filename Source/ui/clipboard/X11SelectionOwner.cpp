#include "X11SelectionOwner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace
{
Display* ownDisplay = nullptr;
XErrorHandler previousErrorHandler = nullptr;

// Any thread that talks to an X server. A requestor may close its window in
// the middle of a transfer; the BadWindow that follows on our connection is
// expected and ignored, while errors on other connections go where they went.
int handleXError (Display* display, XErrorEvent* event)
{
    if (display == ownDisplay)
        return 0;

    return previousErrorHandler != nullptr ? previousErrorHandler (display, event) : 0;
}
} // namespace

/** The X11 side, touched only by the owner's thread once it runs. */
struct X11SelectionOwner::Connection
{
    /** One text handed over in pieces to one requestor's property. */
    struct Transfer
    {
        Window requestor;
        Atom property, type;
        std::shared_ptr<const std::string> text;
        size_t offset = 0;
    };

    Display* display = nullptr;
    Window window = 0;
    int wakePipe[2] { -1, -1 };
    Atom clipboard = 0, targets = 0, utf8String = 0, text = 0, incr = 0;
    size_t chunkSize = 0;
    std::shared_ptr<const std::string> offered; // what the selections hold
    std::vector<Transfer> transfers;

    ~Connection()
    {
        if (display != nullptr)
        {
            if (window != 0)
                XDestroyWindow (display, window);

            XCloseDisplay (display);
        }

        for (auto fd : wakePipe)
            if (fd >= 0)
                close (fd);
    }

    bool take (std::shared_ptr<const std::string> newText)
    {
        offered = std::move (newText);
        XSetSelectionOwner (display, XA_PRIMARY, window, CurrentTime);
        XSetSelectionOwner (display, clipboard, window, CurrentTime);
        return XGetSelectionOwner (display, clipboard) == window;
    }

    void answer (const XSelectionRequestEvent& request)
    {
        XSelectionEvent reply {};
        reply.type = SelectionNotify;
        reply.display = display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        reply.property = None; // refused unless set below

        // Obsolete clients name no property: the target is used instead.
        const auto property = request.property != None ? request.property : request.target;
        const bool ours = request.selection == clipboard || request.selection == XA_PRIMARY;

        if (ours && offered != nullptr)
        {
            if (request.target == targets)
            {
                const Atom list[] = { targets, utf8String, XA_STRING, text };
                XChangeProperty (display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                                 reinterpret_cast<const unsigned char*> (list), (int) std::size (list));
                reply.property = property;
            }
            else if (request.target == utf8String || request.target == XA_STRING || request.target == text)
            {
                const auto type = request.target == text ? utf8String : request.target;
                offer (request.requestor, property, type);
                reply.property = property;
            }
        }

        XSendEvent (display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*> (&reply));
        XFlush (display);
    }

    void offer (Window requestor, Atom property, Atom type)
    {
        if (offered->size() <= chunkSize)
        {
            XChangeProperty (display, requestor, property, type, 8, PropModeReplace,
                             reinterpret_cast<const unsigned char*> (offered->data()), (int) offered->size());
            return;
        }

        // INCR: announce the size; each time the requestor deletes the
        // property, the next piece goes in, and an empty one ends it.
        XSelectInput (display, requestor, PropertyChangeMask);
        const long size = (long) offered->size();
        XChangeProperty (display, requestor, property, incr, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (&size),
                         1);

        transfers.erase (std::remove_if (transfers.begin(), transfers.end(),
                                         [&] (const Transfer& t) { return t.requestor == requestor && t.property == property; }),
                         transfers.end());
        transfers.push_back ({ requestor, property, type, offered, 0 });
    }

    void continueTransfer (const XPropertyEvent& event)
    {
        if (event.state != PropertyDelete)
            return;

        const auto it =
            std::find_if (transfers.begin(), transfers.end(),
                          [&] (const Transfer& t) { return t.requestor == event.window && t.property == event.atom; });

        if (it == transfers.end())
            return;

        const auto remaining = it->text->size() - it->offset;
        const auto piece = std::min (remaining, chunkSize);
        XChangeProperty (display, it->requestor, it->property, it->type, 8, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (it->text->data() + it->offset), (int) piece);
        it->offset += piece;
        XFlush (display);

        if (piece == 0)
            transfers.erase (it); // the empty piece has gone: done
    }
};

X11SelectionOwner* X11SelectionOwner::getInstance()
{
    // Made once, on first use; a failed start is not tried again.
    static const std::unique_ptr<X11SelectionOwner> instance = []() -> std::unique_ptr<X11SelectionOwner>
    {
        auto c = std::make_unique<Connection>();
        c->display = XOpenDisplay (nullptr);

        if (c->display == nullptr || pipe2 (c->wakePipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return nullptr;

        ownDisplay = c->display;
        previousErrorHandler = XSetErrorHandler (handleXError);

        c->window = XCreateSimpleWindow (c->display, DefaultRootWindow (c->display), 0, 0, 1, 1, 0, 0, 0);
        c->clipboard = XInternAtom (c->display, "CLIPBOARD", False);
        c->targets = XInternAtom (c->display, "TARGETS", False);
        c->utf8String = XInternAtom (c->display, "UTF8_STRING", False);
        c->text = XInternAtom (c->display, "TEXT", False);
        c->incr = XInternAtom (c->display, "INCR", False);

        // The largest piece one request carries, with room for the request's own header.
        const auto maxRequestBytes = (size_t) std::max (XExtendedMaxRequestSize (c->display), XMaxRequestSize (c->display)) * 4;
        c->chunkSize = std::min<size_t> (256 * 1024, maxRequestBytes - 1024);

        return std::unique_ptr<X11SelectionOwner> (new X11SelectionOwner (std::move (c)));
    }();

    return instance.get();
}

X11SelectionOwner::X11SelectionOwner (std::unique_ptr<Connection> c)
    : connection (std::move (c)),
      thread ([this] { run(); })
{
}

X11SelectionOwner::~X11SelectionOwner()
{
    {
        std::lock_guard<std::mutex> l (lock);
        quitting = true;
    }

    wake();
    thread.join();
}

bool X11SelectionOwner::own (std::string utf8Text)
{
    std::unique_lock<std::mutex> l (lock);
    pendingText = std::make_shared<const std::string> (std::move (utf8Text));
    pending = true;
    wake();
    answered.wait (l, [this] { return ! pending || quitting || connectionLost; });
    return ! pending && lastOwnSucceeded;
}

void X11SelectionOwner::wake()
{
    const char byte = 1;
    [[maybe_unused]] const auto written = write (connection->wakePipe[1], &byte, 1);
}

// The owner's thread: waits for X events or a wake-up, and does all X11 work.
void X11SelectionOwner::run()
{
    auto& c = *connection;
    pollfd fds[] = { { ConnectionNumber (c.display), POLLIN, 0 }, { c.wakePipe[0], POLLIN, 0 } };

    for (;;)
    {
        {
            std::unique_lock<std::mutex> l (lock);

            if (quitting)
                break;

            if (pending)
            {
                lastOwnSucceeded = c.take (std::move (pendingText));
                pending = false;
                answered.notify_all();
            }
        }

        while (XPending (c.display) > 0)
        {
            XEvent event;
            XNextEvent (c.display, &event);

            switch (event.type)
            {
                case SelectionRequest: c.answer (event.xselectionrequest); break;
                case PropertyNotify: c.continueTransfer (event.xproperty); break;
                case SelectionClear:
                    if (event.xselectionclear.selection == c.clipboard)
                        c.offered.reset(); // another program has the clipboard now
                    break;
                default: break;
            }
        }

        // XPending has flushed our requests; Xlib may still have queued an event it read
        // off the socket meanwhile, which poll would never see.
        if (XEventsQueued (c.display, QueuedAlready) > 0)
            continue;

        poll (fds, 2, -1);

        // Xlib would end the process on a lost connection; stop serving instead.
        if ((fds[0].revents & (POLLHUP | POLLERR)) != 0)
        {
            std::lock_guard<std::mutex> l (lock);
            connectionLost = true;
            answered.notify_all();
            break;
        }

        char drain[64];
        while (read (c.wakePipe[0], drain, sizeof (drain)) > 0)
        {
        }
    }
}
