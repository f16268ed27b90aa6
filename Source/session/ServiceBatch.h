#pragma once

#include "ServiceJob.h"

#include <functional>

/** Service jobs run together: the interfaces that share a MIDI port (of any
    pair each answered on) one after another, every such group at once. Two
    jobs never hold one port. Every call runs on the message thread.
*/
class ServiceBatch
{
public:
    /** The image for an interface's product, judged usable; it must outlive the batch. */
    using ImageFor = std::function<const FirmwareImage& (const DeviceEntry&)>;

    /** One job per interface, in the order given; none started. */
    ServiceBatch (MidiBackend& backend, const std::vector<DeviceEntry>& devices, const ImageFor& imageFor, bool replyTimeout,
                  bool restartApplicationAfter);

    /** Starts the first job of every group. */
    void start();

    /** Stop: no new frame and no new job; a frame in flight may still be
        answered (ServiceJob::interrupt). Jobs not started end at once.
    */
    void interrupt();

    /** Stop without waiting for the answers to the frames in flight. */
    void abandon();

    /** One turn of the loop: ends what is due, and where a group's job is done
        lets go of its ports and starts the next. False once every job is done.
    */
    bool step();

    /** Every job lets go of its ports (a port still held cannot be searched on Windows). */
    void closePorts();

    const std::vector<std::unique_ptr<ServiceJob>>& getJobs() const noexcept { return jobs; }

private:
    std::vector<std::unique_ptr<ServiceJob>> jobs;
    std::vector<std::vector<size_t>> groups; // indices into jobs
    std::vector<size_t> current; // each group's job now
    bool interrupted = false;
};
