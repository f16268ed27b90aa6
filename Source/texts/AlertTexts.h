#pragma once

#include "../service/ServiceRun.h"
#include "../session/SessionListener.h"

#include <optional>

/** The window's alerts for the session's failures: a title that names the
    kind of failure and one sentence, shown in its warning box. Each stands here once.
*/
namespace AlertTexts
{
inline constexpr const char* modeErrorTitle = "Mode Error";
inline constexpr const char* modeErrorMessage = "Device must be in Bootloader mode before you can update the firmware. "
                                                "Use the Restart Boot button to put device into Bootloader mode.";
inline constexpr const char* fileErrorTitle = "File Error";
inline constexpr const char* fileNotOpened = "This file could not be opened.";
inline constexpr const char* fileNotUsable = "This file cannot be used to update the selected interface.";
inline constexpr const char* ackErrorTitle = "Ack Error";
inline constexpr const char* updateFailed = "Update failed.";
inline constexpr const char* repliesUnclear =
    "More acknowledgements came than frames were sent: a MIDI merger or loop repeats the interface's messages, or "
    "another program is updating it, so Fennick cannot tell whether it took every frame once.";
inline constexpr const char* refusalAmongThem = "One of them refused a frame.";
inline constexpr const char* unclearRemedy =
    "It stays in its boot loader: close other MIDI programs, connect it directly, then start the update again.";
inline constexpr const char* refusedRemedy =
    "It stays in its boot loader: start the update again from the beginning; if it is refused again, get a fresh copy of the file.";
inline constexpr const char* unansweredRemedy =
    "It stays in its boot loader: start the update again from the beginning. Connect it directly rather than through a hub, "
    "try another cable or port, and close other MIDI programs.";
inline constexpr const char* unfinishedTitle = "Update Not Finished";
inline constexpr const char* unfinishedBeforeRestart =
    "The update did not finish: the interface holds only part of its new firmware and may not start. It restarts now; "
    "to finish, restart it into its boot loader and start the update again from the beginning.";
inline constexpr const char* timeOutTitle = "Time Out Error";
inline constexpr const char* timeOutMessage =
    "Something went wrong, was expecting a message from interface but did not receive one.";
inline constexpr const char* busyErrorTitle = "Busy Error";
inline constexpr const char* portErrorTitle = "Port Error";
inline constexpr const char* restartErrorTitle = "Restart Error";
inline constexpr const char* searchErrorTitle = "Search Error";

/** More interfaces answered a search than its list holds (listed of them). */
inline juce::String moreAnsweredThanListed (int listed)
{
    return "More than " + juce::String (listed) + " interfaces answered. Only the first " + juce::String (listed)
           + " are listed; the others were left out. Disconnect the ones you do not need, then search again.";
}

struct Alert
{
    // Owning strings, because some messages are joined at run time and a pointer into them would
    // not outlive the call.
    juce::String title;
    juce::String message;
};

/** The alert the window shows for a failure. */
inline Alert forFailure (const FailureReport& failure)
{
    switch (failure.kind)
    {
        case SessionFailure::notInBootLoader: return { modeErrorTitle, modeErrorMessage };
        case SessionFailure::fileNotOpened: return { fileErrorTitle, fileNotOpened };
        case SessionFailure::fileNotUsable:
            if (! failure.addressedTo.empty())
                return { fileErrorTitle, juce::String (fileNotUsable) + " Its frames are addressed to "
                                             + DeviceNaming::serialNumbersText (failure.addressedTo) + "." };

            return { fileErrorTitle, fileNotUsable };
        case SessionFailure::frameRefused:
            return { ackErrorTitle, juce::String (updateFailed)
                                        + (failure.frame > 0 ? " The interface refused frame " + juce::String (failure.frame) + "." : juce::String())
                                        + " " + refusedRemedy };
        case SessionFailure::repliesUnclear:
            return { ackErrorTitle, juce::String (updateFailed) + " " + repliesUnclear + " "
                                        + (failure.refusalHeard ? juce::String (refusalAmongThem) + " " : juce::String())
                                        + unclearRemedy };
        case SessionFailure::noReply: break;

        // Nothing was sent: the user learns which program to wait for or end.
        case SessionFailure::interfaceClaimed:
            return { busyErrorTitle, failure.interfaceName + " is in use by " + failure.heldBy
                                         + ". Wait until it has finished, then try again." };
        case SessionFailure::portsClaimed:
            return { busyErrorTitle, "The MIDI ports of " + failure.interfaceName + " are in use by " + failure.heldBy
                                         + " for an update of every interface behind them. Wait until it has finished, "
                                           "then try again." };

        // Nothing reached the interface: waiting for its answer would end in a time-out.
        case SessionFailure::sendFailed:
            return { portErrorTitle, "A message " + (failure.interfaceName.isNotEmpty() ? "to " + failure.interfaceName + " " : juce::String())
                                         + "was not sent: " + failure.problem
                                         + ". Check that it is connected, then search again." };

    }

    // A frame unanswered: which one, where the interface stands, and the field remedies.
    if (failure.awaited == AwaitedReply::firmwareAck && failure.frame > 0)
        return { timeOutTitle, juce::String (timeOutMessage) + " No answer came to frame " + juce::String (failure.frame) + ". "
                                   + unansweredRemedy };

    return { timeOutTitle, timeOutMessage };
}

/** What a window's or page's run says once it has ended, beyond what its
    session said as it went (a refusal, an unanswered Get Settings): a
    restart whose ACK never came and that a search did not find, and an
    interface that did not come back in time (the design's limit named, as
    the window always has: only the tests shorten it). None for the rest.
*/
inline std::optional<Alert> forRun (const ServiceRun& run)
{
    using Ending = ServiceRun::Ending;

    switch (run.getEnding())
    {
        case Ending::restartUnanswered:
        case Ending::restartAfterNotAcknowledged:
            if (run.getFailure().has_value() && run.getFailure()->kind == SessionFailure::noReply)
                return forFailure (*run.getFailure());
            return std::nullopt;

        case Ending::notFoundAgain:
        case Ending::notConfirmed:
            return Alert { restartErrorTitle,
                           DeviceNaming::displayName (run.getDevice().productId, run.getDevice().serialNumber, InterfaceMode::application)
                               + " did not come back in its "
                               + (run.getSoughtMode() == InterfaceMode::bootLoader ? "boot loader" : "application")
                               + " within " + juce::String (ServicePlan::findAgainLimitMs / 1000)
                               + " seconds. Search again; if it is not listed, switch it off and on again." };

        default: return std::nullopt;
    }
}
} // namespace AlertTexts
