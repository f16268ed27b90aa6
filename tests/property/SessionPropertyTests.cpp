// Random sequences of what a user and the world can do, against the window
// and its session on three emulated interfaces. Time is driven by the test:
// every timer the session starts is parked at an hour and fires only when a
// step says time has passed. After every step the invariants below must hold.

#include "support/FirmwareFiles.h"
#include "support/TempFile.h"
#include "support/ViewRig.h"
#include "ui/LogView.h"

#include <rapidcheck/gtest.h>
#include <rapidcheck/state.h>

#include <iostream>
#include <sstream>

namespace
{
constexpr int parkedMs = 3600000;
constexpr uint32_t serials[] = { 1, 2, 3 }; // A and B: product 6 in their boot loaders; C: product 13, its application

/** Counts of what the property runs walked, printed when the program ends. */
struct Walked
{
    ~Walked()
    {
        if (sequences > 0)
            std::cout << "property sequences: " << sequences << ", steps: " << steps << ", firmware frames checked: " << frames
                      << "\n";
    }

    long sequences = 0, steps = 0, frames = 0;
} walked;

bool isRequest (const juce::MidiMessage& m)
{
    if (! Protocol::isWellFormedFrame (m.getRawData(), m.getRawDataSize()))
        return false;

    const auto c = Protocol::commandOf (m);
    return c == Protocol::getDevice || c == Protocol::getCommandList || c == Protocol::reset;
}

bool isFirmwareFrame (const juce::MidiMessage& m)
{
    return Protocol::isWellFormedFrame (m.getRawData(), m.getRawDataSize()) && ! isRequest (m)
           && Protocol::commandOf (m) != Protocol::ack && Protocol::commandOf (m) != Protocol::retDevice
           && Protocol::commandOf (m) != Protocol::retCommandList;
}

std::vector<uint8_t> bytesOfMessage (const juce::MidiMessage& m)
{
    return { m.getRawData(), m.getRawData() + m.getRawDataSize() };
}

/** The files a user may choose: two usable releases for product 6 and one too short. */
struct Files
{
    TempFile a { FirmwareFiles::image (6, 1001), "a.mid" };
    TempFile b { image (6, 1003, 9), "b.mid" };
    TempFile bad { FirmwareFiles::image (6, 1000), "bad.mid" };

    static juce::MemoryBlock image (int product, int frames, int dataLength)
    {
        std::vector<std::vector<uint8_t>> events;
        for (int i = 0; i < frames; ++i)
            events.push_back (FirmwareFiles::sysexEvent (FirmwareFiles::frame (product, i, dataLength)));
        return FirmwareFiles::midiFile (events);
    }

    static Files& get()
    {
        static Files files;
        return files;
    }
};

/** The system under test: the window, its session and the interfaces, and a
    listener that checks every message the session sends or receives.
*/
class Bench final : private SessionListener
{
public:
    Bench()
    {
        for (int i = 0; i < 3; ++i)
        {
            auto& e =
                rig.addInterface (i < 2 ? 6 : 13, serials[i], i < 2 ? InterfaceMode::bootLoader : InterfaceMode::application);
            e.faults.restartMs = 0.0; // a restart takes no real time here
        }

        session().addListener (this);
        ++walked.sequences;
    }

    ~Bench() override { session().removeListener (this); }

    InterfaceSession& session() { return rig.main->getSession(); }

    /** Runs one step, lets the interfaces answer, parks the timers, then checks. */
    template <typename Step>
    void step (const char* name, Step&& action)
    {
        lastStep = name;
        action();
        rig.settle();
        parkTimers();
        checkInvariants();
        ++walked.steps;
    }

    /** Time passes past the timer's period, if it is running. */
    void timePasses (int timerId)
    {
        if (pending[timerId] > 0)
        {
            pending[timerId] = 0;
            rig.probe().fireTimer (timerId);
        }
    }

    void startOrStop()
    {
        if (! session().getUpdateControls().running)
        {
            // If this starts a run, it is of the image as loaded now, to the interface selected now.
            run = Run {};
            for (auto& m : session().getFirmwareImage())
                run.image.push_back (bytesOfMessage (m));
            run.serial = session().getSelectedDevice() != nullptr ? session().getSelectedDevice()->serialNumber : 0;
        }

        rig.click ("startUpdateButton");
    }

    void setLog (bool on) { rig.button ("showMidiMessagesToggle").setToggleState (on, juce::dontSendNotification); }

    void clearLog()
    {
        rig.click ("clearLogButton");
        loggedSinceClear = 0;
    }

    ViewRig rig;
    std::vector<juce::String> violations;
    juce::String lastStep;

private:
    struct Run
    {
        std::vector<std::vector<uint8_t>> image;
        uint32_t serial = 0;
        int lastIndex = -1;
        int lastAcknowledged = 0; // as reported, counted from 1
    };

    void violation (const juce::String& what) { violations.push_back (lastStep + ": " + what); }

    // Message thread, inside the session's operations: record, never throw.
    void deviceListChanged (const std::vector<DeviceEntry>&) override {}
    void updateControlsChanged (const UpdateControls&) override {}
    void progressChanged (int, int) override {}
    void statusChanged (UpdateStatus) override {}
    void firmwareFileChanged (const juce::String&) override {}
    void failed (const FailureReport& f) override
    {
        if (f.kind == SessionFailure::frameRefused && f.frame != run.lastIndex + 1)
            violation ("frame " + juce::String (f.frame) + " reported refused; frame " + juce::String (run.lastIndex + 1)
                       + " was in flight");

        // A frame the port did not take is the one after the last that went.
        if (f.kind == SessionFailure::sendFailed && f.frame != 0 && f.frame != run.lastIndex + 2)
            violation ("frame " + juce::String (f.frame) + " reported not sent; frame " + juce::String (run.lastIndex + 1)
                       + " went last");
    }

    // What happened, as a command line hears it: each frame once, the one in flight, in order.
    void frameAcknowledged (int frame, int count) override
    {
        if (frame != run.lastIndex + 1 || frame != run.lastAcknowledged + 1 || count != (int) run.image.size())
            violation ("frame " + juce::String (frame) + " of " + juce::String (count) + " reported acknowledged after "
                       + juce::String (run.lastAcknowledged) + ", with frame " + juce::String (run.lastIndex + 1)
                       + " in flight");
        run.lastAcknowledged = frame;
    }

    void updateFinished() override
    {
        if (run.lastAcknowledged != (int) run.image.size())
            violation ("the update reported finished after " + juce::String (run.lastAcknowledged) + " frames of "
                       + juce::String ((int) run.image.size()));
    }

    // The message just reported sent did not go: it reached nobody, and awaits nothing.
    void messageNotSent (const juce::String&, const juce::String&) override
    {
        if (rig.button ("showMidiMessagesToggle").getToggleState())
            ++loggedSinceClear; // the window's line that says so

        if (lastSentWasFrame)
        {
            sentTo.pop_back();
            --run.lastIndex;
            inFlight = false;
        }
    }

    void messageTransferred (const juce::MidiMessage& m, bool sent) override
    {
        if (rig.button ("showMidiMessagesToggle").getToggleState())
            ++loggedSinceClear;

        if (! sent)
        {
            // An ACK answers the frame only when it comes from the interface the
            // run sends to (its header names it, or names any): a stranger's does
            // not; nor, as the emulated interfaces echo each frame's transaction
            // ID, a duplicate of an earlier frame's ACK.
            if (Protocol::isValidFrame (m) && Protocol::commandOf (m) == Protocol::ack && Protocol::dataLengthOf (m) == 3
                && (Protocol::serialNumberOf (m) == run.serial || Protocol::serialNumberOf (m) == 0)
                && Protocol::transactionIdOf (m) == inFlightTransaction)
                answered = true;
            return;
        }

        lastSentWasFrame = ! isRequest (m);

        if (isRequest (m))
        {
            lastRequest = Protocol::commandOf (m);
            return;
        }

        ++walked.frames;
        const auto index = session().getUpdateIndex();
        const auto* selected = session().getSelectedDevice();

        if (! session().getUpdateControls().running)
            violation ("a firmware frame went out with no update running");
        if (selected == nullptr || selected->serialNumber != run.serial)
            violation ("a firmware frame went to another interface than the one selected at Start");
        if (index < 0 || index >= (int) run.image.size() || run.image[(size_t) index] != bytesOfMessage (m))
            violation ("frame " + juce::String (index) + " is not the frame of the image loaded at Start");
        if (index != run.lastIndex + 1 && ! (index == 0 && run.lastIndex == -1))
            violation ("frame " + juce::String (index) + " after frame " + juce::String (run.lastIndex));
        if (inFlight && ! answered)
            violation ("frame " + juce::String (index) + " went out while another was unanswered");

        run.lastIndex = index;
        inFlight = true;
        answered = false;
        inFlightTransaction = Protocol::transactionIdOf (m);
        sentTo.push_back ({ run.serial, bytesOfMessage (m) });
    }

    void parkTimers()
    {
        auto probe = rig.probe();

        for (int id : { InterfaceSession::discoveryTimer, InterfaceSession::replyTimer })
        {
            if (! probe.isTimerRunning (id))
            {
                pending[id] = 0;
                continue;
            }

            const auto interval = probe.getTimerInterval (id);

            if (interval != parkedMs)
            {
                pending[id] = interval;
                probe.startTimer (id, parkedMs);
            }
        }
    }

    void checkInvariants()
    {
        auto& s = session();
        auto probe = rig.probe();
        const auto& controls = s.getUpdateControls();
        const auto awaited = s.getAwaitedReply();

        // The controls are in one of the update states of the state table.
        if (controls.running && ! (controls.available && s.isFirmwareLoaded() && s.getStatus() == UpdateStatus::inProgress))
            violation ("running without the update available, a file loaded and the status in progress");
        if (controls.running != probe.updateRunning() || controls.available != probe.updateEnabled())
            violation ("the reported controls differ from the session's state");
        // A Reset's ACK awaited (the user's restart, or one behind a stopped frame) is a wait Stop ends.
        const bool waiting = s.isRestartPending() || rig.main->getService().isBusy();
        if (rig.button ("startUpdateButton").getButtonText() != (controls.running || waiting ? "Stop Update" : "Start Update"))
            violation ("the start button says " + rig.button ("startUpdateButton").getButtonText());
        if (rig.button ("startUpdateButton").isEnabled() != (controls.available || waiting)
            || rig.button ("selectFileButton").isEnabled() != (controls.available && ! waiting))
            violation ("Start Update / Select File enabled differs from the update's availability and the wait");
        const bool confirming = s.getUpdateRun().getState() == UpdateRun::State::confirming;
        if (controls.running && (probe.updateIndex() < 0 || probe.updateIndex() > s.getFirmwareImage().size()
                                 || (probe.updateIndex() == s.getFirmwareImage().size() && ! confirming)))
            violation ("update index out of the image while running");
        if (rig.main->getProgressBarWidth() < 0 || rig.main->getProgressBarWidth() > MainComponent::progressFullWidth)
            violation ("the progress bar is " + juce::String (rig.main->getProgressBarWidth()) + " pixels wide");

        // The awaited reply matches the request in flight.
        if (awaited == AwaitedReply::firmwareAck && ! (inFlight && ! answered) && ! confirming)
            violation ("a firmware ACK is awaited with no frame unanswered");
        if (awaited == AwaitedReply::commandList && lastRequest != Protocol::getCommandList)
            violation ("the command list is awaited, but the last request was not Get Settings");
        if (awaited == AwaitedReply::resetAck && lastRequest != Protocol::reset)
            violation ("a Reset ACK is awaited, but the last request was not a Reset");
        if (awaited == AwaitedReply::deviceReplies && pending[InterfaceSession::discoveryTimer] == 0)
            violation ("discovery replies are awaited with no discovery window open");
        if ((awaited == AwaitedReply::commandList || awaited == AwaitedReply::resetAck)
            && pending[InterfaceSession::replyTimer] == 0)
            violation ("a reply is awaited without its time-out");

        // The run's state and the wait go together, as the update's state table has them.
        const auto& updateRun = s.getUpdateRun();
        switch (updateRun.getState())
        {
            case UpdateRun::State::sending:
            case UpdateRun::State::waitingToStart:
                if (awaited != AwaitedReply::firmwareAck)
                    violation ("the update sends, or waits to start, without a firmware ACK awaited");
                break;
            case UpdateRun::State::paused:
                if (awaited != AwaitedReply::nothing)
                    violation ("the update is paused while a reply is awaited");
                break;
            case UpdateRun::State::confirming:
                if (awaited != AwaitedReply::firmwareAck || pending[InterfaceSession::replyTimer] == 0)
                    violation ("the update confirms without listening, for a limited time, for an ACK more");
                break;
            case UpdateRun::State::stopped: break;
        }

        // While it runs, the list keeps the interface it runs for.
        if (updateRun.isRunning() && (s.getSelectedDevice() == nullptr || s.getSelectedDevice()->serialNumber != run.serial))
            violation ("the selection left the interface the update runs for");
        if (updateRun.isRunning() && rig.control<juce::ListBox> ("deviceListBox").getSelectedRow() != probe.selectedRow())
            violation ("the list shows another row than the session's while the update runs");

        if (awaited != AwaitedReply::firmwareAck)
            inFlight = false;

        // Each interface heard only the firmware frames sent while it was the run's.
        for (auto& e : rig.interfaces)
        {
            const auto received = e->getReceivedFirmwareFrames();
            std::vector<std::vector<uint8_t>> expected;
            for (auto& [serial, bytes] : sentTo)
                if (serial == e->getSerialNumber())
                    expected.push_back (bytes);

            std::vector<std::vector<uint8_t>> got;
            for (auto& m : received)
                if (isFirmwareFrame (m))
                    got.push_back (bytesOfMessage (m));

            // What it heard is what was sent to it, in order, without a gap; frames
            // sent after its ports vanished reach nobody.
            if (got.size() > expected.size() || ! std::equal (got.begin(), got.end(), expected.begin()))
                violation ("interface " + juce::String (e->getSerialNumber()) + " heard " + juce::String ((int) got.size())
                           + " firmware frames that are not the first of the " + juce::String ((int) expected.size())
                           + " sent to it");
        }

        // The log: one line per message while the toggle is on, numbered from 1;
        // a port's refusal is a line of its own, unnumbered.
        auto& log = rig.control<LogView> ("logEditor");
        if (log.getNumLines() != loggedSinceClear)
            violation ("the log has " + juce::String (log.getNumLines()) + " lines for " + juce::String (loggedSinceClear)
                       + " messages");
        for (int i = 0, number = 1; i < log.getNumLines(); ++i)
        {
            if (log.getLine (i).startsWith ("could not send to output "))
                continue;

            if (! log.getLine (i).startsWith (juce::String (number++) + " - "))
            {
                violation ("log line " + juce::String (i + 1) + " reads " + log.getLine (i));
                break;
            }
        }
    }

    Run run;
    int pending[2] {};
    bool inFlight = false, answered = false;
    bool lastSentWasFrame = false;
    int inFlightTransaction = -1; // of the frame sent last
    int lastRequest = 0;
    int loggedSinceClear = 0;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> sentTo;
};

struct Model
{
};

using Step = rc::state::Command<Model, Bench>;

/** A step with a name and an action on the bench; the invariants are checked after it. */
template <typename Derived>
struct NamedStep : Step
{
    void run (const Model&, Bench& bench) const override
    {
        std::ostringstream name;
        show (name);
        bench.step (name.str().c_str(), [&] { static_cast<const Derived*> (this)->act (bench); });
        if (! bench.violations.empty())
            RC_FAIL (bench.violations.front().toStdString());
    }
};

struct Search : NamedStep<Search>
{
    void act (Bench& b) const { b.rig.click ("searchButton"); }
    void show (std::ostream& os) const override { os << "Search"; }
};

struct SelectRow : NamedStep<SelectRow>
{
    int row = *rc::gen::inRange (-1, 3);
    void act (Bench& b) const
    {
        auto& list = b.rig.control<juce::ListBox> ("deviceListBox");
        if (row < 0)
            list.deselectAllRows();
        else
            list.selectRow (row);
    }
    void show (std::ostream& os) const override { os << "Select row " << row; }
};

struct GetSettings : NamedStep<GetSettings>
{
    void act (Bench& b) const { b.rig.click ("getSettingsButton"); }
    void show (std::ostream& os) const override { os << "Get Settings"; }
};

struct ChooseFile : NamedStep<ChooseFile>
{
    int which = *rc::gen::inRange (0, 4); // a, b, the bad one, cancel
    void act (Bench& b) const
    {
        auto& files = Files::get();
        const TempFile* chosen[] = { &files.a, &files.b, &files.bad };
        if (which < 3)
            b.rig.dialogs.choices.push_back (chosen[which]->file);
        b.rig.click ("selectFileButton");
        b.rig.dialogs.choices.clear();
    }
    void show (std::ostream& os) const override
    {
        os << "Choose file "
           << "ABX-"[which];
    }
};

/** The usual way to an update, one step at a time: Search, the window ends,
    a row, Get Settings, a file; each step checked as any other.
*/
struct PrepareUpdate : Step
{
    int row = *rc::gen::inRange (0, 3);
    int file = *rc::gen::inRange (0, 2);

    void run (const Model&, Bench& b) const override
    {
        b.step ("Search", [&] { b.rig.click ("searchButton"); });
        b.step ("500 ms pass", [&] { b.timePasses (InterfaceSession::discoveryTimer); });
        b.step ("Select row", [&] { b.rig.control<juce::ListBox> ("deviceListBox").selectRow (row); });
        b.step ("Get Settings", [&] { b.rig.click ("getSettingsButton"); });
        b.step ("Choose file",
                [&]
                {
                    auto& files = Files::get();
                    b.rig.dialogs.choices.push_back ((file == 0 ? files.a : files.b).file);
                    b.rig.click ("selectFileButton");
                    b.rig.dialogs.choices.clear();
                });

        if (! b.violations.empty())
            RC_FAIL (b.violations.front().toStdString());
    }

    void show (std::ostream& os) const override
    {
        os << "Search, select row " << row << ", Get Settings, choose file "
           << "AB"[file];
    }
};

struct StartStop : NamedStep<StartStop>
{
    void act (Bench& b) const { b.startOrStop(); }
    void show (std::ostream& os) const override { os << "Start/Stop"; }
};

struct SingleStep : NamedStep<SingleStep>
{
    void act (Bench& b) const { b.rig.toggle ("singleStepToggle"); }
    void show (std::ostream& os) const override { os << "Single Step on/off"; }
};

struct StepFrame : NamedStep<StepFrame>
{
    void act (Bench& b) const { b.rig.click ("stepButton"); }
    void show (std::ostream& os) const override { os << "Step"; }
};

struct EnableTimeout : NamedStep<EnableTimeout>
{
    void act (Bench& b) const { b.rig.toggle ("enableTimeoutToggle"); }
    void show (std::ostream& os) const override { os << "Enable Timeout on/off"; }
};

struct Restart : NamedStep<Restart>
{
    bool boot = *rc::gen::arbitrary<bool>();
    void act (Bench& b) const { b.rig.click (boot ? "restartBootButton" : "restartAppButton"); }
    void show (std::ostream& os) const override { os << (boot ? "Restart Boot" : "Restart App"); }
};

struct ShowMidi : NamedStep<ShowMidi>
{
    bool on = *rc::gen::arbitrary<bool>();
    void act (Bench& b) const { b.setLog (on); }
    void show (std::ostream& os) const override { os << "Show MIDI " << (on ? "on" : "off"); }
};

struct ClearLog : NamedStep<ClearLog>
{
    void act (Bench& b) const { b.clearLog(); }
    void show (std::ostream& os) const override { os << "Clear Log"; }
};

struct TimePasses : NamedStep<TimePasses>
{
    int timer = *rc::gen::inRange (0, 2);
    void act (Bench& b) const { b.timePasses (timer); }
    void show (std::ostream& os) const override { os << (timer == 0 ? "500 ms pass" : "the reply time-out passes"); }
};

/** An interface starts to misbehave. */
struct Fault : NamedStep<Fault>
{
    int target = *rc::gen::inRange (0, 3);
    int kind = *rc::gen::inRange (0, 9);
    int frame = *rc::gen::inRange (0, 1003);

    void act (Bench& b) const
    {
        auto& e = *b.rig.interfaces[(size_t) target];
        auto& f = e.faults;
        const auto from = e.getFirmwareFramesReceived() + frame % 40;

        switch (kind)
        {
            case 0: f.silentAtFrame = from; break;
            case 1: f.nakAtFrame = from; break;
            case 2: f.duplicateReplies = ! f.duplicateReplies; break;
            case 3: f.holdAckAtFrame = from; break;
            case 4: f.ackCommandOverride = f.ackCommandOverride < 0 ? Protocol::getCommandList : -1; break;
            case 5: f.vanishAtFrame = from; break;
            case 6: f.unrelatedTraffic = ! f.unrelatedTraffic; break;
            case 7: refuseSends (b, e, "the device was removed"); break;
            default:
                f = {};
                f.restartMs = 0.0;
                refuseSends (b, e, {});
                break;
        }
    }

    /** Its output port refuses whatever is sent (problem empty: takes it again). */
    static void refuseSends (Bench& b, const InterfaceEmulator& e, const juce::String& problem)
    {
        for (auto pair : e.getPortPairs())
            b.rig.backend.setSendProblem (pair, problem);
    }

    void show (std::ostream& os) const override
    {
        static const char* names[] = { "silent from frame",          "NAK at frame",
                                       "duplicate replies",          "hold the ACK of frame",
                                       "ACK naming another command", "vanish at frame",
                                       "clock and foreign SysEx",    "its port refuses sends",
                                       "behave" };
        os << "Interface " << serials[target] << ": " << names[kind] << " +" << frame % 40;
    }
};

/** The world: a held-back ACK arrives late, or a frame from another interface's serial on the open ports. */
struct World : NamedStep<World>
{
    int what = *rc::gen::inRange (0, 3);
    int target = *rc::gen::inRange (0, 3);

    void act (Bench& b) const
    {
        auto& e = *b.rig.interfaces[(size_t) target];

        if (what == 0)
        {
            e.releaseHeldAck();
            return;
        }

        // Another interface's reply on this one's ports: an ACK or a command list from a serial nobody asked.
        InterfaceEmulator stranger (b.rig.backend, 6, 0x7777, InterfaceMode::bootLoader, {});
        const auto frame = what == 1 ? stranger.makeFrame (Protocol::ack, { 0x40, 0x40, 0x00 }, 0)
                                     : stranger.makeFrame (Protocol::retCommandList, { 1, 2, 3, 4 }, 0);
        if (! e.getPortPairs().empty())
            b.rig.backend.deliver (e.getPortPairs()[0], frame);
    }

    void show (std::ostream& os) const override
    {
        os << (what == 0   ? "the held ACK arrives from "
               : what == 1 ? "a stranger's ACK on the ports of "
                           : "a stranger's command list on the ports of ")
           << serials[target];
    }
};
} // namespace

RC_GTEST_PROP (SessionProperties, noFrameGoesAstrayWhateverTheUserAndTheInterfacesDo, ())
{
    Model model;
    Bench bench;
    rc::state::check (model, bench,
                      rc::state::gen::execOneOfWithArgs<PrepareUpdate, StartStop, Search, SelectRow, GetSettings, ChooseFile,
                                                        StartStop, SingleStep, StepFrame, EnableTimeout, Restart, ShowMidi,
                                                        ClearLog, TimePasses, Fault, World>());
}
