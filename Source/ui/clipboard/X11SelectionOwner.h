#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

/** Owns the X11 CLIPBOARD and PRIMARY selections for the tool's copied text
    and answers other programs' requests for it, however large: a text larger
    than one X request is handed over in pieces, by the INCR protocol of the
    ICCCM.

    It has its own connection to the X server and its own thread, which does
    all the X11 work; own() hands it the text from any thread and waits until
    the selections are taken. The text stays on offer until another program
    takes the clipboard or the tool ends.
*/
class X11SelectionOwner
{
public:
    /** The one owner of the process, started at the first call; null when the
        X server named by DISPLAY cannot be reached.
    */
    static X11SelectionOwner* getInstance();

    ~X11SelectionOwner();

    /** Offers the UTF-8 text on the clipboard; true once the selections are ours. */
    bool own (std::string utf8Text);

private:
    struct Connection;

    explicit X11SelectionOwner (std::unique_ptr<Connection>);
    void run();
    void wake();

    std::unique_ptr<Connection> connection;

    std::mutex lock;
    std::condition_variable answered;
    std::shared_ptr<const std::string> pendingText; // handed over, not yet on offer
    bool pending = false, lastOwnSucceeded = false, quitting = false;
    bool connectionLost = false; // the X server went away: nothing more is offered

    std::thread thread;
};
