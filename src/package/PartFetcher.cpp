/*
 * Supplies the one-connection batch loop: each job is fetched until the caller's answer ends it or
 * the whole batch.
 */
#include "package/PartFetcher.h"

namespace zorvane {

void PartFetcher::FetchBatch(const Batch& batch)
{
    for (std::size_t job = 0; job < batch.Jobs.size(); ++job) {
        if (batch.Started)
            batch.Started(job);
        for (;;) {
            const auto result = Fetch(batch.Jobs[job].Address, batch.Jobs[job].Destination,
                                      [&](std::uint64_t bytes) { batch.Bytes(job, bytes); });
            const Next next = batch.Attempted(job, result);
            if (next.What == Next::Step::Stop)
                return;
            if (next.What == Next::Step::Done)
                break;
            // The same job runs again after the pause, without a second `Started`; its destination
            // still holds what arrived.
            batch.Wait(next.Pause);
        }
    }
}

} // namespace zorvane
