/*
 * Takes a session through its steps with timers stopped or fired by hand, so that a slow machine
 * cannot change the outcome.
 */
#include "SessionRig.h"

SessionRig::SessionRig()
{
    restartSession();
}

SessionRig::~SessionRig()
{
    session.reset();
}

void SessionRig::restartSession()
{
    // The old session must go first: the assignment alone would build the new one while the old
    // still existed.
    session.reset();
    session = std::make_unique<InterfaceSession> (backend, scheduler);
    session->addListener (&listener);
}

void SessionRig::search()
{
    session->startSearch();
    probe().stopTimer (InterfaceSession::discoveryTimer);
}

void SessionRig::searchAndList()
{
    search();
    settle();
    probe().fireTimer (InterfaceSession::discoveryTimer);
}

void SessionRig::searchAndSelect (int row)
{
    searchAndList();
    selectRow (row);
}

void SessionRig::openUpdateGroupFor (int row)
{
    searchAndSelect (row);
    session->requestCommandList();

    // The answer ends the wait, however long a busy machine takes to deliver it.
    probe().stopTimer (InterfaceSession::replyTimer);
    settle();
}

void SessionRig::settleToTheEnd()
{
    settle();

    // Ending the confirmation may queue more work, hence the second settling.
    if (probe().passConfirmation())
        settle();
}
