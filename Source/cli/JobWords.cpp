/*
 * Turns the state a service run ended in into a line of English for the user, with advice on what
 * to do next where there is some. The ending selects the sentence, and the run's plan, frame
 * counts and recorded failure fill in its details. A restart's row takes that same sentence and
 * uses the run's outcome to decide whether "failed: " goes before it. The functions only read the
 * run and keep nothing between calls. The texts start in lower case and have no final full stop,
 * because they are parts of a longer line.
 */
#include "JobWords.h"

#include "CliSupport.h"

namespace JobWords
{
namespace
{
/** "interrupted after frame K of N was acknowledged", or before frame 1. */
juce::String whereInterrupted (const ServiceRun& run)
{
    // Both openings share the ending " of N was acknowledged". With 5 of 1200 sent it reads
    // "interrupted after frame 5 of 1200 was acknowledged", and with none sent "interrupted before
    // frame 1 of 1200 was acknowledged".
    const auto sent = run.getFramesSent();
    return (sent > 0 ? "interrupted after frame " + juce::String (sent) : juce::String ("interrupted before frame 1")) + " of "
           + juce::String (run.getFrameCount()) + " was acknowledged";
}

// The mode comes from what the plan asked for, not from a reply of the interface. Any reset type
// but restartBootLoader reads as "application".
juce::String modeText (const ServiceRun& run)
{
    return run.getPlan().restartFirst == Protocol::ResetType::restartBootLoader ? "boot loader" : "application";
}
} // namespace

// The details are built before the switch for every ending, so they must be harmless where they do
// not apply: a failure is looked into only after has_value. An empty result means there is nothing
// to add.
juce::String reasonFor (const ServiceRun& run)
{
    using Ending = ServiceRun::Ending;
    const auto frame = juce::String (run.getFailedFrame()) + " of " + juce::String (run.getFrameCount());
    // Used by the endings where something was not sent. Their sentences are complete only if the
    // run recorded a failure.
    const auto problem = run.getFailure().has_value() ? CliSupport::escaped (run.getFailure()->problem) : juce::String(); // the system's words
    // Whole seconds, rounded down: 2500 ms would read as 2 s.
    const auto seconds = juce::String (run.getPlan().findAgainMs / 1000); // how long it was searched for

    switch (run.getEnding())
    {
        case Ending::none:
        case Ending::updated: return {};
        case Ending::claimed:
            return run.getFailure().has_value() ? CliSupport::claimedText (*run.getFailure()) : juce::String();

        case Ending::restarted:
            return "restarted into its " + modeText (run)
                   + (run.isAckMissing() ? " (its acknowledgement did not arrive, but a search found it there)" : "");
        case Ending::restartPortsNotOpened:
            return "its MIDI ports could not be opened: close other programs that use them, then try again";
        case Ending::restartPortsGone:
            return "its MIDI ports are no longer there (it was unplugged or switched off, or left the bus): check its cable "
                   "and that it is on, then try again";
        case Ending::restartNotSent: return "the restart was not sent: " + problem + "; check its cable, then try again";
        // This limit is taken from the session's constant, so the text follows it when it changes.
        // The 500 ms of Get Settings and the 1 s of a frame further down are written out and have
        // to be changed by hand.
        case Ending::restartUnanswered:
            return "it did not acknowledge the restart within " + juce::String (InterfaceSession::resetAckTimeoutMs / 1000)
                   + " s: switch it off and on again, then try again";
        case Ending::interruptedBeforeRestart: return "interrupted before its restart was sent: nothing was sent to it";
        // Once the restart has been sent, the interface may be in either mode, hence the advice to
        // search. In the case before, nothing had been sent.
        case Ending::interruptedInRestart: return "interrupted before its restart was acknowledged: search again to see where it is";
        case Ending::notFoundAgain:
            return "it was not found in its boot loader within " + seconds + " s of its restart: check it, then run the update again";
        case Ending::interruptedWhileFoundAgain:
            return "interrupted while it restarted into its boot loader: no frame was sent to it";

        case Ending::portsNotOpened:
            return "its MIDI ports could not be opened: close other programs that use them, or unplug it and plug it in "
                   "again, then run the update again";
        case Ending::portsGone:
            return "its MIDI ports are no longer there (it was unplugged or switched off, or left the bus): check its cable "
                   "and that it is on, then run the update again";
        case Ending::settingsUnanswered:
            return "it did not answer Get Settings within 500 ms: check that it runs its boot loader and that its cable is "
                   "plugged in, then run the update again";
        case Ending::notInBootLoader:
            return "it does not run its boot loader: restart it into its boot loader, then run the update again";
        case Ending::settingsNotSent:
            return "Get Settings was not sent: " + problem + "; check its cable, then run the update again";
        case Ending::fileNotUsable: return "the file cannot be used to update it: choose the firmware file for its product";
        // The time is named only when the plan has a reply timeout. Without one the line reads "it
        // did not acknowledge frame 12 of 1200: check its cable...".
        case Ending::frameUnanswered:
            return "it did not acknowledge frame " + frame + (run.getPlan().replyTimeout ? " within 1 s" : "")
                   + ": check its cable, then run the update again from the start";
        case Ending::frameRefused:
            return "it refused frame " + frame + ": run the update again; if it fails again, get a fresh copy of the file";
        // The explicit juce::String is needed because two plain C strings cannot be joined with +.
        // The note on a refusal appears only if a failure was recorded and a refusal was heard.
        case Ending::repliesUnclear:
            return juce::String ("more acknowledgements came than frames were sent (a MIDI merger or loop repeats its messages, "
                                 "or another program updates it), so whether it took every frame once cannot be told")
                   + (run.getFailure().has_value() && run.getFailure()->refusalHeard ? "; one of them refused a frame" : "")
                   + ": it stays in its boot loader; close other MIDI programs, connect it directly, then run the update again";
        case Ending::frameNotSent:
            return "frame " + frame + " was not sent: " + problem + "; check its cable, then run the update again from the start";
        case Ending::interruptedBeforeUpdate: return "interrupted before its update started: no frame was sent to it";
        case Ending::interruptedInUpdate: return whereInterrupted (run) + ": it stays in its boot loader; run the update again";
        // The frame left unanswered is the one after the last counted: with 5 counted, the answer
        // to frame 6 was not waited for.
        case Ending::abandonedInUpdate:
            return whereInterrupted (run) + "; the answer to frame " + juce::String (run.getFramesSent() + 1)
                   + " was not waited for: it stays in its boot loader; run the update again";

        // From here on the update itself is over and the restart into the application is in
        // question. The texts that start with "but" continue a line that has already told how the
        // update went.
        case Ending::restartAfterNotAcknowledged:
            return "but the restart into its application was not acknowledged, and a search did not find it there: switch "
                   "it off and on again";
        case Ending::restartAfterNotSent:
            return "but the restart into its application was not sent: " + problem + "; switch it off and on again";
        case Ending::restartAfterInterrupted: return "but interrupted before its restart into its application was acknowledged";
        case Ending::confirmed:
            return juce::String ("running its application")
                   + (run.isAckMissing() ? " (the restart's acknowledgement did not arrive, but a search found it there)" : "");
        case Ending::notConfirmed: return "but it did not come back in its application within " + seconds + " s";
        case Ending::confirmInterrupted: return "but interrupted before it was found running its application";
    }

    // Reached only for a value that no case names. The switch has no default, so a compiler can
    // warn when a new ending lacks its words.
    return {};
}

juce::String restartRow (const ServiceRun& run)
{
    const auto reason = reasonFor (run);

    // The reasons for a restarted or interrupted run can stand alone as a row. The other outcomes
    // are listed, not left to a default, and leave the switch to get "failed: " in front.
    switch (run.getOutcome())
    {
        case ServiceRun::Outcome::restarted:
        case ServiceRun::Outcome::interrupted: return reason;
        case ServiceRun::Outcome::pending:
        case ServiceRun::Outcome::updated:
        case ServiceRun::Outcome::failed: break;
    }

    return "failed: " + reason;
}
} // namespace JobWords
