#pragma once
// A transfer on the calling thread whose bytes a worker on the blocking pool takes
// as they arrive, through one ByteChannel (common/byte_channel.h): the patch
// decoder and the bundle writer. The network and the disk work at the same time,
// and memory holds no more than the channel's capacity whatever the body's length.

#include "common/byte_channel.h"
#include "common/os_error.h"
#include "common/result.h"
#include "core/tasks.h"

#include <atomic>
#include <cstddef>
#include <exception>
#include <future>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vmq {

template <class Transferred, class Worked> struct TransferAndWork {
    Transferred transferred;
    Worked worked;
};

// Runs `work` (given the receiving end; answers a Result) on `pool`, or on a thread
// of its own without one, while `transfer` (given the sending end) runs here, and
// answers both. However this is left, an exception of `transfer` included, the
// sending end is closed first and the worker is waited for: it never outlives the
// channel it reads, and never waits for bytes that will not come. An exception of
// the worker is its failure, told with `what`.
template <class Work, class Transfer>
auto transfer_to_worker(BlockingPool* pool, std::size_t capacity, const std::atomic<bool>& cancel,
                        std::string_view what, Work work, Transfer transfer)
    -> TransferAndWork<std::invoke_result_t<Transfer&, ChannelSender&>,
                       std::invoke_result_t<Work&, ChannelReceiver&>> {
    using Worked = std::invoke_result_t<Work&, ChannelReceiver&>;
    ByteChannel channel(capacity);
    auto run = [&channel, &cancel, &work]() -> Worked {
        ChannelReceiver receiver(channel, &cancel);
        return work(receiver);
    };
    std::future<Worked> worker = pool ? pool->submit(run) : std::async(std::launch::async, run);
    struct AwaitWorker {
        std::future<Worked>& worker;
        ~AwaitWorker() {
            if (worker.valid())
                worker.wait();
        }
    } await_worker{worker};
    auto transferred = [&] {
        ChannelSender sender(channel, &cancel);
        return transfer(sender);
    }();
    Worked worked = [&]() -> Worked {
        try {
            return worker.get();
        } catch (const std::exception& e) {
            return fail(exception_text(e, what));
        }
    }();
    return {std::move(transferred), std::move(worked)};
}

} // namespace vmq
