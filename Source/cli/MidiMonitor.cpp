#include "MidiMonitor.h"

#include "../log/MidiLogText.h"
#include "CliSupport.h"

#include <algorithm>

using CliSupport::quoted;

/** One open input; its callbacks come on the backend's input thread. */
struct MidiMonitor::Input final : MidiPortCallback
{
    Input (MidiMonitor& m, const MidiPortInfo& i)
        : monitor (m),
          info (i)
    {
    }

    ~Input() override { close(); }

    void close()
    {
        if (port != nullptr)
            port->stop(); // no callback of it runs from here on

        port.reset();
    }

    // The input thread: touches nothing, only posts to the engine's thread.
    void handleIncomingMidiMessage (MidiInputPort*, const juce::MidiMessage& message) override
    {
        monitor.scheduler.post (
            [m = &monitor, token = monitor.alive, message]
            {
                if (*token)
                    m->print (message);
            });
    }

    void handleOverlongSysex (MidiInputPort*) override
    {
        monitor.scheduler.post (
            [m = &monitor, token = monitor.alive, name = info.name]
            {
                if (*token)
                    m->say (MidiLogText::sysexDropped (CliSupport::escaped (name, CliSupport::Quotes::escaped)));
            });
    }

    MidiMonitor& monitor;
    const MidiPortInfo info;
    std::unique_ptr<MidiInputPort> port;
};

MidiMonitor::MidiMonitor (MidiBackend& b, Scheduler& s, std::ostream& o, std::ostream& n, int interval)
    : backend (b),
      scheduler (s),
      out (o),
      notices (n),
      pollMs (interval),
      poll (s, [this] { followPorts (true); })
{
    followPorts (false);
}

MidiMonitor::~MidiMonitor()
{
    stop();
    inputs.clear(); // each waits for a delivery in progress
}

void MidiMonitor::stop()
{
    *alive = false;
    poll.stop();
}

void MidiMonitor::followPorts (bool sayWhatChanged)
{
    const auto now = backend.getAvailableInputs();
    const auto isListed = [] (const auto& list, const MidiPortInfo& info)
    { return std::find (list.begin(), list.end(), info) != list.end(); };

    for (auto i = inputs.begin(); i != inputs.end();)
    {
        if (isListed (now, (*i)->info))
        {
            ++i;
            continue;
        }

        (*i)->close();
        say ("input " + quoted ((*i)->info.name) + " went away");
        i = inputs.erase (i);
    }

    // Only a port new to the list is opened: one that would not open stays unread until it comes again.
    for (const auto& info : now)
    {
        if (isListed (listed, info))
            continue;

        auto input = std::make_unique<Input> (*this, info);
        input->port = backend.openInput (info.identifier, *input);

        if (input->port == nullptr)
        {
            say (MidiLogText::portNotOpened (CliSupport::escaped (info.name, CliSupport::Quotes::escaped), true));
            continue;
        }

        if (sayWhatChanged)
            say ("input " + quoted (info.name) + " appeared: monitoring it");

        inputs.push_back (std::move (input));
    }

    listed.assign (now.begin(), now.end());

    if (*alive)
        poll.start (pollMs);
}

void MidiMonitor::print (const juce::MidiMessage& message)
{
    // Every message is shown: the monitor has nothing else to print.
    out << *lines.message (true, message, false) << "\n" << std::flush;
}

void MidiMonitor::say (const juce::String& line)
{
    notices << "fennick-cli: " << line << "\n" << std::flush;
}
