#pragma once

#include "backends/alsa/AlsaSequencer.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

/** A sequencer of the tests' own behind AlsaMidiInput's seam: the test
    queues what the kernel would deliver to the input's client (events from
    any sender, and overflows), and sees what the input asked for.
*/
class FakeSequencer final : public AlsaSequencer::Sequencer
{
public:
    struct Item
    {
        AlsaSequencer::Address source;
        std::vector<uint8_t> bytes;
        bool lost = false; // an overflow instead of an event
    };

    /** What one connection shares with the test, which may outlive it. */
    struct Line
    {
        void queue (AlsaSequencer::Address source, std::vector<uint8_t> bytes)
        {
            push ({ source, std::move (bytes), false });
        }

        void overflow() { push ({ {}, {}, true }); }

        /** With nothing queued, every read hands over this event: a sender that never pauses. */
        void flood (AlsaSequencer::Address source, std::vector<uint8_t> bytes)
        {
            std::lock_guard<std::mutex> l (lock);
            endless = Item { source, std::move (bytes), false };
            ready.notify_all();
        }

        void push (Item item)
        {
            std::lock_guard<std::mutex> l (lock);
            items.push_back (std::move (item));
            ready.notify_all();
        }

        std::mutex lock;
        std::condition_variable ready;
        std::deque<Item> items;
        std::optional<Item> endless;
        bool woken = false;
        std::atomic<bool> reading { false }, readAfterClose { false }, closed { false };
    };

    std::unique_ptr<AlsaSequencer::Connection> connect (const juce::String& name, AlsaSequencer::Address source) override
    {
        clientNames.push_back (name);
        sources.push_back (source);

        if (refuse)
            return nullptr;

        lines.push_back (std::make_shared<Line>());
        return std::make_unique<Connection> (lines.back());
    }

    bool refuse = false;
    std::vector<juce::String> clientNames;
    std::vector<AlsaSequencer::Address> sources;
    std::vector<std::shared_ptr<Line>> lines; // one for each connection made

private:
    class Connection final : public AlsaSequencer::Connection
    {
    public:
        explicit Connection (std::shared_ptr<Line> l)
            : line (std::move (l))
        {
        }

        ~Connection() override
        {
            if (line->reading.load())
                line->readAfterClose = true; // a client closed under its reading thread
            line->closed = true;
        }

        AlsaSequencer::ReadOutcome read (int timeoutMs, const std::function<void (const AlsaSequencer::Event&)>& take) override
        {
            line->reading = true;
            std::unique_lock<std::mutex> l (line->lock);
            line->ready.wait_for (l, std::chrono::milliseconds (timeoutMs),
                                  [&] { return line->woken || ! line->items.empty() || line->endless.has_value(); });

            auto outcome = AlsaSequencer::ReadOutcome::events;

            if (line->woken)
                line->woken = false;
            else if (! line->items.empty() || line->endless)
            {
                auto item = line->items.empty() ? *line->endless : std::move (line->items.front());

                if (! line->items.empty())
                    line->items.pop_front();

                l.unlock();

                if (item.lost)
                    outcome = AlsaSequencer::ReadOutcome::lost;
                else
                    take ({ item.source, item.bytes.data(), item.bytes.size() });
            }

            line->reading = false;
            return outcome;
        }

        void wake() override
        {
            std::lock_guard<std::mutex> l (line->lock);
            line->woken = true;
            line->ready.notify_all();
        }

    private:
        std::shared_ptr<Line> line;
    };
};
