#include "common/byte_channel.h"
#include "common/thread_abort.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Piece = std::vector<unsigned char>;

Piece piece(std::size_t size, unsigned char fill) {
    return Piece(size, fill);
}

// The pieces arrive whole and in order; the sender's end, gone, is the end of them.
TEST(ByteChannel, CarriesThePiecesInOrderUntilTheSenderGoes) {
    vmq::ByteChannel channel(1024);
    std::thread sending([&] {
        vmq::ChannelSender sender(channel, nullptr);
        for (unsigned char i = 0; i < 100; ++i)
            ASSERT_TRUE(sender.send(piece(300, i)));
    });
    vmq::ChannelReceiver receiver(channel, nullptr);
    std::vector<Piece> received;
    while (auto p = receiver.receive())
        received.push_back(std::move(*p));
    sending.join();
    ASSERT_EQ(received.size(), 100u);
    for (unsigned char i = 0; i < 100; ++i)
        EXPECT_EQ(received[i], piece(300, i));
}

// What lets a sender go that waits on a full channel: its cancel flag, its
// thread's abort flag, or the receiver's end going. Each must, or the transfer
// that sends waits for ever on a worker that takes nothing.
enum class Release { cancel, thread_abort, receiver_gone };

class FullChannel : public ::testing::TestWithParam<Release> {};

TEST_P(FullChannel, SenderThatWaitsIsLetGo) {
    vmq::ByteChannel channel(1000);
    std::atomic<bool> cancel{false};
    std::atomic<bool> quitting{false};
    std::optional<vmq::ChannelReceiver> receiver;
    receiver.emplace(channel, nullptr);
    std::atomic<int> sent{0};
    std::optional<bool> last;
    std::thread sending([&] {
        vmq::set_thread_abort(&quitting);
        vmq::ChannelSender sender(channel, &cancel);
        // The first fills the channel; the second must wait for room.
        for (int i = 0; i < 2; ++i) {
            last = sender.send(piece(800, 1));
            if (!*last)
                break;
            ++sent;
        }
        vmq::set_thread_abort(nullptr);
    });
    while (sent.load() < 1)
        std::this_thread::yield();
    switch (GetParam()) {
    case Release::cancel:
        cancel = true;
        break;
    case Release::thread_abort:
        quitting = true;
        break;
    case Release::receiver_gone:
        receiver.reset();
        break;
    }
    sending.join();
    EXPECT_EQ(sent.load(), 1);
    EXPECT_EQ(last, false);
}

INSTANTIATE_TEST_SUITE_P(Releases, FullChannel,
                         ::testing::Values(Release::cancel, Release::thread_abort, Release::receiver_gone),
                         [](const auto& row) {
                             switch (row.param) {
                             case Release::cancel:
                                 return std::string("cancel");
                             case Release::thread_abort:
                                 return std::string("thread_abort");
                             case Release::receiver_gone:
                                 return std::string("receiver_gone");
                             }
                             return std::string();
                         });

// A sender whose scope is left by an exception still closes the channel: the
// receiver takes what was sent and sees the end instead of waiting for ever.
TEST(ByteChannel, ExceptionOnTheSendingSideEndsTheReceiversWait) {
    vmq::ByteChannel channel(1024);
    std::thread sending([&] {
        try {
            vmq::ChannelSender sender(channel, nullptr);
            ASSERT_TRUE(sender.send(piece(10, 7)));
            throw std::runtime_error("an allocation failed");
        } catch (const std::runtime_error&) {
        }
    });
    vmq::ChannelReceiver receiver(channel, nullptr);
    EXPECT_EQ(receiver.receive(), piece(10, 7));
    EXPECT_EQ(receiver.receive(), std::nullopt);
    sending.join();
}

// A receiver waiting for bytes that do not come is let go by its cancel flag.
TEST(ByteChannel, CancelEndsTheReceiversWait) {
    vmq::ByteChannel channel(1024);
    std::atomic<bool> cancel{false};
    vmq::ChannelSender sender(channel, nullptr);
    std::thread cancelling([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        cancel = true;
    });
    vmq::ChannelReceiver receiver(channel, &cancel);
    EXPECT_EQ(receiver.receive(), std::nullopt);
    cancelling.join();
}

} // namespace
