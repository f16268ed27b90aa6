/*
 * Opens an ALSA sequencer source as a MIDI input port with a reading thread of its own. The thread
 * passes events through an EventReader, and what comes out reaches the callback on that same
 * thread, until the port is stopped or the connection breaks. Opening yields null when the
 * identifier cannot be parsed or no connection is made.
 */
#include "AlsaMidiInput.h"

#include <atomic>
#include <thread>

namespace AlsaMidiInput
{
namespace
{
class Port final : public MidiInputPort
{
public:
    Port (std::unique_ptr<AlsaSequencer::Connection> c, AlsaSequencer::Address source, MidiPortCallback& cb)
        : connection (std::move (c)),
          reader (source),
          callback (cb)
    {
        // Started last, once the members that run uses are set; the callback may be called before
        // open has returned.
        thread = std::thread ([this] { run(); });
    }

    ~Port() override
    {
        stop();
        connection.reset(); // the client closes only once its thread has ended
    }

    // A second call finds the thread already joined and returns. Must not be called from the
    // callback, where the thread would be joining itself.
    void stop() override
    {
        if (! thread.joinable())
            return;

        // Once the thread has ended, nothing more is delivered.
        stopping = true;
        connection->wake();
        thread.join();
    }

private:
    // The input's own thread.
    void run()
    {
        const auto take = [this] (const AlsaSequencer::Event& event)
        {
            if (! stopping.load())
                reader.take (event, [this] (const uint8_t* bytes, int size) { deliver (bytes, size); },
                             [this] { callback.handleOverlongSysex (this); });
        };

        while (! stopping.load())
        {
            const auto outcome = connection->read (readTimeoutMs, take);

            if (outcome == AlsaSequencer::ReadOutcome::lost)
                reader.lost();
            else if (outcome == AlsaSequencer::ReadOutcome::broken)
                break; // the port or the sequencer went: nothing more can arrive
        }
    }

    void deliver (const uint8_t* bytes, int size)
    {
        // JUCE copies the bytes, so the message does not depend on the reader's buffer; 2500 ms is
        // stamped as 2.5 seconds.
        const juce::MidiMessage message (bytes, size, juce::Time::getMillisecondCounterHiRes() * 0.001);
        callback.handleIncomingMidiMessage (this, message);
    }

    std::unique_ptr<AlsaSequencer::Connection> connection;
    EventReader reader;
    MidiPortCallback& callback;
    std::atomic<bool> stopping { false };
    std::thread thread;
};
} // namespace

std::unique_ptr<MidiInputPort> open (const juce::String& identifier, MidiPortCallback& callback,
                                     AlsaSequencer::Sequencer& sequencer)
{
    const auto source = AlsaSequencer::parseIdentifier (identifier);

    if (! source)
        return nullptr;

    auto connection = sequencer.connect (clientName, *source);

    if (connection == nullptr)
        return nullptr;

    return std::make_unique<Port> (std::move (connection), *source, callback);
}
} // namespace AlsaMidiInput
