// Random units against the engine's update, in time the test drives: units
// that echo the frame's transaction ID and command or carry a constant, zero
// or anything; ACKs delivered twice anywhere or everywhere; a refusal at any
// frame or none; answers late; another program sending the same file to the
// same unit. Whatever the unit does, an update the engine calls finished is
// one the unit's own record shows whole: every frame of the file received
// once, in order, each acknowledged with status 0. A refused frame the
// engine names is one the unit refused.

#include "support/FirmwareFiles.h"
#include "support/RecordingListener.h"

#include "session/InterfaceSession.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <map>

namespace
{
constexpr int productId = 6;
constexpr uint32_t serialNumber = 0x12345678;
constexpr int frameCount = 1001;

/** The engine's scheduler on a clock that moves only when nothing is left to run now. */
class VirtualTime final : public Scheduler
{
public:
    void post (std::function<void()> task) override { callAfter (0, std::move (task)); }

    TimerId callAfter (int milliseconds, std::function<void()> task) override
    {
        return at (now + juce::jmax (0, milliseconds), std::move (task));
    }

    /** The task runs at this time on the clock, after every task due before or at it. */
    TimerId at (double timeMs, std::function<void()> task)
    {
        const auto id = ++lastId;
        tasks.emplace (std::make_pair (juce::jmax (timeMs, now), id), std::move (task));
        return id;
    }

    void cancel (TimerId timer) override
    {
        for (auto it = tasks.begin(); it != tasks.end(); ++it)
            if (it->first.second == timer)
            {
                tasks.erase (it);
                return;
            }
    }

    double getMillisecondsNow() const override { return now; }

    /** Runs every task, the clock jumping to each one's time, until the condition holds or nothing is left. */
    template <typename Condition>
    void runUntil (Condition condition, double limitMs)
    {
        while (! condition() && ! tasks.empty() && tasks.begin()->first.first <= limitMs)
        {
            auto first = tasks.begin();
            now = first->first.first;
            auto task = std::move (first->second);
            tasks.erase (first);
            task();
        }
    }

private:
    double now = 0.0;
    TimerId lastId = 0;
    std::map<std::pair<double, TimerId>, std::function<void()>> tasks;
};

/** How a random unit behaves. */
struct UnitKind
{
    enum class Field
    {
        echo,
        constant,
        zero,
        random
    };

    Field transaction = Field::echo, command = Field::echo;
    int constantTransaction = 0, constantCommand = 0;
    int refuseAt = -1; // the firmware frame it refuses, from 0; -1: none
    int latencyMs = 1, jitterMs = 0; // each frame's answer after it has answered the one before
    int duplicateEveryNth = 0; // 0: none; 1: every ACK twice; n: every nth
    int duplicateDelayMs = 0; // the second copy's delay
    int foreignStartMs = -1; // another program begins sending the same file then; -1: none
    int foreignIntervalMs = 5;
};

/** One unit in its boot loader on one port pair, the MIDI system around it,
    and another program that may send it frames too.
*/
class UnitBench final : public MidiBackend
{
public:
    UnitBench (VirtualTime& t, const UnitKind& k, const std::vector<juce::MidiMessage>& fileFrames)
        : time (t),
          kind (k),
          frames (fileFrames),
          random (12345)
    {
    }

    struct Received
    {
        juce::MidiMessage frame;
        uint8_t status;
    };

    /** What the unit itself took and answered, in the order it did. */
    std::vector<Received> record;

    juce::Array<MidiPortInfo> getAvailableInputs() override { return { MidiPortInfo { "Unit", "unit-in" } }; }
    juce::Array<MidiPortInfo> getAvailableOutputs() override { return { MidiPortInfo { "Unit", "unit-out" } }; }

    std::unique_ptr<MidiInputPort> openInput (const juce::String&, MidiPortCallback& c) override
    {
        struct Input final : MidiInputPort
        {
            explicit Input (UnitBench& b) : bench (b) {}
            ~Input() override { stop(); }
            void stop() override { bench.callback = nullptr; }
            UnitBench& bench;
        };

        callback = &c;
        auto port = std::make_unique<Input> (*this);
        input = port.get();
        return port;
    }

    std::unique_ptr<MidiOutputPort> openOutput (const juce::String&) override
    {
        struct Output final : MidiOutputPort
        {
            explicit Output (UnitBench& b) : bench (b) {}
            juce::Result sendMessageNow (const juce::MidiMessage& m) override
            {
                bench.receive (m);
                return juce::Result::ok();
            }
            UnitBench& bench;
        };

        return std::make_unique<Output> (*this);
    }

    bool isSharedWithOtherPrograms() const override { return false; }

    /** The other program: the file's frames, one every interval, blind to the answers. */
    void startForeignSender()
    {
        if (kind.foreignStartMs < 0)
            return;

        for (size_t i = 0; i < frames.size(); ++i)
            time.at (kind.foreignStartMs + (double) i * kind.foreignIntervalMs, [this, i] { receive (frames[i]); });
    }

private:
    void receive (const juce::MidiMessage& m)
    {
        if (! Protocol::isWellFormedFrame (m.getRawData(), m.getRawDataSize()))
            return;

        const auto command = Protocol::commandOf (m);
        const auto transaction = Protocol::transactionIdOf (m);

        if (command == Protocol::getDevice)
            reply (Protocol::retDevice, { 0, 2, 0, 0 }, transaction, time.getMillisecondsNow() + 1);
        else if (command == Protocol::getCommandList)
            reply (Protocol::retCommandList, { 1, 2, 3, 4 }, transaction, time.getMillisecondsNow() + 1);
        else if (command != Protocol::reset && command != Protocol::ack)
            takeFirmwareFrame (m);
    }

    // The unit works through the frames in the order they came, one at a time.
    void takeFirmwareFrame (const juce::MidiMessage& m)
    {
        const auto index = (int) record.size();
        const uint8_t status = index == kind.refuseAt ? 1 : 0;
        record.push_back ({ m, status });

        const auto latency = kind.latencyMs + (kind.jitterMs > 0 ? random.nextInt (kind.jitterMs + 1) : 0);
        busyUntil = juce::jmax (busyUntil, time.getMillisecondsNow()) + latency;

        const auto transaction = pick (kind.transaction, Protocol::transactionIdOf (m), kind.constantTransaction);
        const auto acknowledged = pick (kind.command, Protocol::commandOf (m), kind.constantCommand);
        const std::vector<uint8_t> data { (uint8_t) ((acknowledged >> 7) & 0x7f), (uint8_t) (acknowledged & 0x7f), status };
        reply (Protocol::ack, data, transaction, busyUntil);

        if (kind.duplicateEveryNth > 0 && ++acks % kind.duplicateEveryNth == 0)
            reply (Protocol::ack, data, transaction, busyUntil + kind.duplicateDelayMs);
    }

    int pick (UnitKind::Field field, int fromFrame, int constant)
    {
        switch (field)
        {
            case UnitKind::Field::echo: return fromFrame;
            case UnitKind::Field::constant: return constant;
            case UnitKind::Field::zero: return 0;
            case UnitKind::Field::random: return random.nextInt (0x4000);
        }

        return 0;
    }

    void reply (int command, const std::vector<uint8_t>& data, int transaction, double atMs)
    {
        const auto frame = CommandFrameBuilder::buildCommandFrame ({ productId, serialNumber, transaction, (uint16_t) command },
                                                                   data.data(), (uint16_t) data.size());
        time.at (atMs,
                 [this, frame]
                 {
                     if (callback != nullptr)
                         callback->handleIncomingMidiMessage (input, frame);
                 });
    }

    VirtualTime& time;
    const UnitKind kind;
    const std::vector<juce::MidiMessage>& frames;
    juce::Random random;
    MidiPortCallback* callback = nullptr;
    MidiInputPort* input = nullptr;
    double busyUntil = 0.0;
    int acks = 0;
};

struct FileFrames
{
    FileFrames()
    {
        const auto file = FirmwareFiles::image (productId, frameCount);
        juce::MemoryInputStream stream (file, false);
        FirmwareScan::scan (stream, productId, image);
        frames.assign (image.begin(), image.end());
    }

    FirmwareImage image;
    std::vector<juce::MidiMessage> frames;
};

const FileFrames& fileFrames()
{
    static const FileFrames files;
    return files;
}

UnitKind::Field anyField()
{
    return *rc::gen::element (UnitKind::Field::echo, UnitKind::Field::constant, UnitKind::Field::zero, UnitKind::Field::random);
}

/** Counts of the endings walked, printed when the program ends. */
struct Walked
{
    ~Walked()
    {
        if (runs > 0)
            std::cout << "units: " << runs << ", updated: " << updated << ", refused: " << refused << ", unclear: " << unclear
                      << ", other endings: " << other << "\n";
    }

    long runs = 0, updated = 0, refused = 0, unclear = 0, other = 0;
} walked;
} // namespace

RC_GTEST_PROP (AckProperties, anUpdateCalledFinishedIsOneTheUnitTookWholeOnceAndInOrder, ())
{
    UnitKind kind;
    kind.transaction = anyField();
    kind.command = anyField();
    kind.constantTransaction = *rc::gen::inRange (0, 0x4000);
    kind.constantCommand = *rc::gen::inRange (0, 0x4000);
    kind.refuseAt = *rc::gen::weightedOneOf<int> ({ { 2, rc::gen::just (-1) }, { 1, rc::gen::inRange (0, frameCount) } });
    kind.latencyMs = *rc::gen::inRange (0, 300);
    kind.jitterMs = *rc::gen::weightedOneOf<int> ({ { 2, rc::gen::just (0) }, { 1, rc::gen::inRange (0, 600) } });
    kind.duplicateEveryNth = *rc::gen::weightedOneOf<int> (
        { { 2, rc::gen::just (0) }, { 1, rc::gen::just (1) }, { 1, rc::gen::inRange (2, frameCount + 2) } });
    kind.duplicateDelayMs = *rc::gen::inRange (0, 50);
    kind.foreignStartMs = *rc::gen::weightedOneOf<int> ({ { 4, rc::gen::just (-1) }, { 1, rc::gen::inRange (0, 5000) } });
    kind.foreignIntervalMs = *rc::gen::inRange (1, 40);

    VirtualTime time;
    UnitBench unit (time, kind, fileFrames().frames);
    RecordingListener listener;
    InterfaceSession session (unit, time);
    session.addListener (&listener);

    // Search, select, Get Settings, the file, Start Update: as a user would.
    session.startSearch();
    time.runUntil ([&] { return listener.searchesFinished > 0; }, 10000);
    RC_ASSERT (session.getDevices().size() == 1u);
    session.deviceSelectionChanged (0);
    session.requestCommandList();
    time.runUntil ([&] { return listener.updatesAvailable > 0; }, time.getMillisecondsNow() + 10000);
    RC_ASSERT (listener.updatesAvailable == 1);
    session.loadFirmware (fileFrames().image, {}, "update.mid");
    RC_ASSERT (session.isFirmwareLoaded());

    unit.startForeignSender();
    session.toggleUpdate();
    const auto limit = time.getMillisecondsNow() + 3600000.0;
    time.runUntil ([&] { return ! session.getUpdateRun().isRunning(); }, limit);
    RC_ASSERT (! session.getUpdateRun().isRunning());

    ++walked.runs;
    const bool finished = listener.updatesFinished > 0 || listener.status == UpdateStatus::finished;

    if (finished)
    {
        ++walked.updated;
        RC_ASSERT (listener.failures.empty());
        RC_ASSERT (unit.record.size() == (size_t) frameCount);

        for (int i = 0; i < frameCount; ++i)
        {
            RC_ASSERT (unit.record[(size_t) i].status == 0);
            RC_ASSERT (unit.record[(size_t) i].frame.getRawDataSize() == fileFrames().frames[(size_t) i].getRawDataSize());
            RC_ASSERT (std::memcmp (unit.record[(size_t) i].frame.getRawData(), fileFrames().frames[(size_t) i].getRawData(),
                                    (size_t) fileFrames().frames[(size_t) i].getRawDataSize())
                       == 0);
        }

        return;
    }

    RC_ASSERT (listener.failures.size() == 1u);
    const auto& failure = listener.failures.front();

    switch (failure.kind)
    {
        case SessionFailure::frameRefused:
        {
            // The frame named is one the unit refused: the K-th it took, and the file's K-th.
            ++walked.refused;
            const auto k = (size_t) failure.frame;
            RC_ASSERT (k >= 1 && k <= unit.record.size());
            RC_ASSERT (unit.record[k - 1].status != 0);
            RC_ASSERT (std::memcmp (unit.record[k - 1].frame.getRawData(), fileFrames().frames[k - 1].getRawData(),
                                    (size_t) fileFrames().frames[k - 1].getRawDataSize())
                       == 0);
            break;
        }

        case SessionFailure::repliesUnclear:
            ++walked.unclear;
            RC_ASSERT (failure.frame == 0);
            break;

        default: ++walked.other; break;
    }

    // A unit that answered each frame once, and was sent nothing else, is never left unclear.
    if (kind.duplicateEveryNth == 0 && kind.foreignStartMs < 0)
        RC_ASSERT (failure.kind != SessionFailure::repliesUnclear);

    // Nor is one refused without its refusal said, or updated with none.
    if (kind.duplicateEveryNth == 0 && kind.foreignStartMs < 0 && kind.refuseAt >= 0 && failure.kind != SessionFailure::noReply)
        RC_ASSERT (failure.kind == SessionFailure::frameRefused && failure.frame == kind.refuseAt + 1);
}
