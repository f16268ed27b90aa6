#include "RepaintFallback.h"

#include <algorithm>

/** One window's peer, and whether it reported a vertical blank since the last look. */
struct RepaintFallback::WatchedPeer final : juce::ComponentPeer::VBlankListener
{
    explicit WatchedPeer (juce::ComponentPeer& p)
        : peer (&p)
    {
        peer->addVBlankListener (this);
    }

    ~WatchedPeer() override
    {
        // A peer that is gone took its listener list with it.
        if (juce::ComponentPeer::isValidPeer (peer))
            peer->removeVBlankListener (this);
    }

    // The message thread, at each vertical blank the platform reports.
    void onVBlank() override { sawVBlank = true; }

    juce::ComponentPeer* const peer;
    bool sawVBlank = false;
};

RepaintFallback::RepaintFallback()
{
    startTimer (watchIntervalMs);
}

RepaintFallback::~RepaintFallback()
{
    stopTimer();
}

void RepaintFallback::watchNewPeers()
{
    watched.erase (std::remove_if (watched.begin(), watched.end(),
                                   [] (const auto& w) { return ! juce::ComponentPeer::isValidPeer (w->peer); }),
                   watched.end());

    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
    {
        auto* peer = juce::ComponentPeer::getPeer (i);
        const auto known = std::any_of (watched.begin(), watched.end(), [peer] (const auto& w) { return w->peer == peer; });

        if (! known)
            watched.push_back (std::make_unique<WatchedPeer> (*peer));
    }
}

void RepaintFallback::timerCallback()
{
    watchNewPeers();

    auto anyWithoutVBlank = false;

    for (auto& w : watched)
    {
        // Painting one window may handle a message that closes another.
        if (! w->sawVBlank && juce::ComponentPeer::isValidPeer (w->peer))
        {
            anyWithoutVBlank = true;
            w->peer->performAnyPendingRepaintsNow();
        }

        w->sawVBlank = false;
    }

    const auto interval = anyWithoutVBlank ? paceIntervalMs : watchIntervalMs;

    if (getTimerInterval() != interval)
        startTimer (interval);
}
