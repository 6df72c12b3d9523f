#pragma once
// Bytes on their way from the thread that receives them (a transfer) to the one
// that works on them (a patch decoder, a bundle writer). At most `capacity` bytes
// wait: a sender faster than its receiver waits for it, so the transfer is slowed
// to the worker's pace instead of memory filling.
//
// Each side holds the channel through its end, whose destructor lets the other
// side go however the scope is left, an exception included: the sending end
// closes the channel (the receiver sees its end once the bytes sent are taken),
// the receiving end stops it (the sender's next send answers false at once). A
// wait on either side also ends once the side's cancel flag or the calling
// thread's abort flag (thread_abort.h) is set.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace vmq {

class ByteChannel {
  public:
    explicit ByteChannel(std::size_t capacity) : capacity_(capacity) {}
    ByteChannel(const ByteChannel&) = delete;
    ByteChannel& operator=(const ByteChannel&) = delete;

  private:
    friend class ChannelSender;
    friend class ChannelReceiver;

    bool send(std::vector<unsigned char> piece, const std::atomic<bool>* cancel);
    void close();
    std::optional<std::vector<unsigned char>> receive(const std::atomic<bool>* cancel);
    void stop();

    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<unsigned char>> pieces_;
    std::size_t queued_ = 0;
    bool closed_ = false;
    bool stopped_ = false;
};

// The sending end; closes the channel when it goes.
class ChannelSender {
  public:
    ChannelSender(ByteChannel& channel, const std::atomic<bool>* cancel)
        : channel_(channel), cancel_(cancel) {}
    ~ChannelSender() { channel_.close(); }
    ChannelSender(const ChannelSender&) = delete;
    ChannelSender& operator=(const ChannelSender&) = delete;

    // Queues the bytes, waiting while the channel is full; a piece larger than the
    // whole channel still goes once it is empty. False once the receiver takes no
    // more, or once the cancel flag or the thread's abort flag is set while it waits.
    bool send(std::vector<unsigned char> piece) { return channel_.send(std::move(piece), cancel_); }
    bool send(std::span<const unsigned char> bytes) { return send(std::vector(bytes.begin(), bytes.end())); }

  private:
    ByteChannel& channel_;
    const std::atomic<bool>* cancel_;
};

// The receiving end; stops the channel when it goes.
class ChannelReceiver {
  public:
    ChannelReceiver(ByteChannel& channel, const std::atomic<bool>* cancel)
        : channel_(channel), cancel_(cancel) {}
    ~ChannelReceiver() { channel_.stop(); }
    ChannelReceiver(const ChannelReceiver&) = delete;
    ChannelReceiver& operator=(const ChannelReceiver&) = delete;

    // The next piece, in the order sent; none once the channel is closed and all
    // is taken, or stopped, or once the cancel flag or the thread's abort flag is set.
    std::optional<std::vector<unsigned char>> receive() { return channel_.receive(cancel_); }
    // Takes no more: what waits is dropped and the sender let go.
    void stop() { channel_.stop(); }

  private:
    ByteChannel& channel_;
    const std::atomic<bool>* cancel_;
};

} // namespace vmq
