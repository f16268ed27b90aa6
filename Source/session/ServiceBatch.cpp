#include "ServiceBatch.h"

#include <algorithm>

ServiceBatch::ServiceBatch (MidiBackend& backend, const std::vector<DeviceEntry>& devices, const ImageFor& imageFor,
                            bool replyTimeout, bool restartApplicationAfter)
    : groups (groupBySharedPorts (devices)),
      current (groups.size(), 0)
{
    for (const auto& d : devices)
        jobs.push_back (std::make_unique<ServiceJob> (backend, d, imageFor (d), replyTimeout, restartApplicationAfter));
}

void ServiceBatch::start()
{
    if (interrupted)
        return;

    for (const auto& group : groups)
        jobs[group.front()]->start();
}

void ServiceBatch::interrupt()
{
    interrupted = true;

    for (auto& job : jobs)
        job->interrupt();
}

void ServiceBatch::abandon()
{
    interrupted = true;

    for (auto& job : jobs)
        job->abandon();
}

bool ServiceBatch::step()
{
    for (size_t g = 0; g < groups.size(); ++g)
    {
        auto& job = *jobs[groups[g][current[g]]];
        job.poll();

        if (job.isDone() && current[g] + 1 < groups[g].size())
        {
            job.closePorts();
            auto& next = *jobs[groups[g][++current[g]]];

            if (interrupted)
                next.interrupt();
            else
                next.start();
        }
    }

    return std::any_of (jobs.begin(), jobs.end(), [] (const auto& j) { return ! j->isDone(); });
}

void ServiceBatch::closePorts()
{
    for (auto& job : jobs)
        job->closePorts();
}
