#pragma once

#include "EmulatedBench.h"
#include "RecordingListener.h"
#include "SessionProbe.h"

/** An InterfaceSession on virtual ports, with emulated interfaces and a recording listener. */
class SessionRig : public EmulatedBench
{
public:
    SessionRig();
    ~SessionRig();

    /** A new session in place of the old one, reporting to the same listener. */
    void restartSession();

    /** Search, with the discovery window left open until the test ends it. */
    void search();

    /** Search, the replies, and the end of the discovery window. */
    void searchAndList();

    /** Search, the replies, the end of the window, then a click on the row. */
    void searchAndSelect (int row);

    void selectRow (int row) { session->deviceSelectionChanged (row); }

    /** Search, select the row, Get Settings and its reply. */
    void openUpdateGroupFor (int row);

    SessionProbe probe() { return SessionProbe (*session); }

    /** Settles; an update that got its last ACK or a refusal then confirms,
        its window passing with nothing more heard.
    */
    void settleToTheEnd();

    RecordingListener listener;
    std::unique_ptr<InterfaceSession> session;
};
