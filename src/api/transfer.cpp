/*
 * Runs libcurl easy handles on one multi handle until each ends by itself or by its watch. add
 * registers a handle with a Running record; wait alternates between curl_multi_perform, the
 * finished messages and the watch checks, marks records as ended, then takes them out and answers
 * them. run wraps add and wait for a single handle. The easy handles stay the caller's and must
 * outlive their time in the driver.
 */
#include "api/transfer.h"

#include "common/thread_abort.h"

#include <algorithm>

namespace vmq::transfer {
namespace {

// How long the loop waits for the network before it looks at the watches again.
constexpr std::chrono::milliseconds kPoll{50};
// While data flows the loop turns far more often than this; the watches need no more.
constexpr std::chrono::milliseconds kCheckEvery{10};

thread_local AddHandle add_handle_override = nullptr;

// Whole seconds print as seconds, the rest as milliseconds: 30000 gives "30 s", 1500 gives "1500
// ms".
std::string duration_text(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0)
        return std::to_string(limit.count() / 1000) + " s";
    return std::to_string(limit.count()) + " ms";
}

bool connected(CURL* easy) {
    curl_off_t connect_time = 0;
    return curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect_time) == CURLE_OK && connect_time != 0;
}

// Header and body bytes received so far: the stall watch sees any of them as life.
curl_off_t received(CURL* easy) {
    curl_off_t body = 0;
    long header = 0;
    if (curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &body) != CURLE_OK)
        body = 0;
    if (curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &header) != CURLE_OK)
        header = 0;
    return body + header;
}

} // namespace

// Held by pointer in running_, because libcurl writes through the raw address of error_text, which
// must not move when the vector grows.
struct Driver::Running {
    CURL* easy = nullptr;
    Watch watch;
    char error_text[CURL_ERROR_SIZE] = {};
    curl_off_t seen = 0;
    // Starts at creation, so time spent resolving and connecting counts as silence too.
    Clock::time_point last_data = Clock::now();
    bool ended = false;
};

void set_add_handle_for_testing(AddHandle add) {
    add_handle_override = add;
}

std::string multi_error_text(CURLMcode code) {
    return std::string("the transfer loop failed: ") + curl_multi_strerror(code);
}

Driver::Driver() : multi_(curl::new_multi()) {}

Driver::~Driver() {
    // Nothing to tell anyone here: the handles are being dropped either way.
    for (const auto& r : running_)
        (void)curl_multi_remove_handle(multi_.get(), r->easy);
}

Result<void> Driver::add(CURL* easy, const Watch& watch) {
    if (!multi_)
        return fail(multi_error_text(CURLM_OUT_OF_MEMORY));
    auto running = std::make_unique<Running>();
    running->easy = easy;
    running->watch = watch;
    const CURLcode set = curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, running->error_text);
    if (set != CURLE_OK)
        return fail(std::string("the transfer cannot be set up: ") + curl_easy_strerror(set));
    const CURLMcode added = add_handle_override ? add_handle_override(multi_.get(), easy)
                                                : curl_multi_add_handle(multi_.get(), easy);
    // The record dies on return, so the handle must not keep pointing at its buffer.
    if (added != CURLM_OK) {
        (void)curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
        return fail(multi_error_text(added));
    }
    running_.push_back(std::move(running));
    return ok();
}

// Leaves the record in running_; the caller erases it. The buffer is detached even when removal
// fails, since the record may be freed next.
Result<void> Driver::take_out(Running& running) {
    const CURLMcode removed = curl_multi_remove_handle(multi_.get(), running.easy);
    (void)curl_easy_setopt(running.easy, CURLOPT_ERRORBUFFER, nullptr);
    if (removed != CURLM_OK)
        return fail(multi_error_text(removed));
    return ok();
}

void Driver::remove(CURL* easy) {
    const auto it =
        std::find_if(running_.begin(), running_.end(), [&](const auto& r) { return r->easy == easy; });
    if (it == running_.end())
        return;
    // A handle that will not come out is dropped by the multi handle's own cleanup.
    (void)take_out(**it);
    running_.erase(it);
}

std::size_t Driver::active() const {
    return running_.size();
}

// Answers the transfers whose watch has fired and marks them ended, without taking them out. One
// ending is chosen per transfer, in the order stop, deadline, stall. The flag any is only ever
// raised, so a true value from the caller survives.
std::vector<Ended> Driver::check_watches(bool& any) {
    std::vector<Ended> ended;
    const auto now = Clock::now();
    const bool quitting = thread_abandoned();
    for (const auto& r : running_) {
        if (r->ended)
            continue;
        Ended e;
        e.easy = r->easy;
        const curl_off_t seen = received(r->easy);
        // Any change counts as data, also a total that falls.
        if (seen != r->seen) {
            r->seen = seen;
            r->last_data = now;
        }
        if (quitting || (r->watch.stop && r->watch.stop->load())) {
            e.ending = Ending::stopped;
            e.text = "abandoned";
        } else if (r->watch.deadline && now >= *r->watch.deadline) {
            e.ending = Ending::timed_out;
            e.text = "timed out";
        } else if (r->watch.stall_limit.count() > 0 && now - r->last_data >= r->watch.stall_limit) {
            // With a 30 s limit and the last byte at 12 s, the first check at or after 42 s ends
            // the transfer.
            e.ending = Ending::stalled;
            e.text = "timed out after " + duration_text(r->watch.stall_limit) + " without receiving anything";
        } else {
            continue;
        }
        e.code = CURLE_ABORTED_BY_CALLBACK;
        e.connected = connected(r->easy);
        r->ended = true;
        any = true;
        ended.push_back(std::move(e));
    }
    return ended;
}

Result<std::vector<Ended>> Driver::wait() {
    std::vector<Ended> ended;
    while (!running_.empty()) {
        int still = 0;
        if (const CURLMcode performed = curl_multi_perform(multi_.get(), &still); performed != CURLM_OK)
            return fail(multi_error_text(performed));
        int queued = 0;
        // Records are only marked here: a message's memory does not survive
        // curl_multi_remove_handle, so removal waits until the queue is read.
        while (CURLMsg* msg = curl_multi_info_read(multi_.get(), &queued)) {
            if (msg->msg != CURLMSG_DONE)
                continue;
            const auto it = std::find_if(running_.begin(), running_.end(),
                                         [&](const auto& r) { return r->easy == msg->easy_handle; });
            if (it == running_.end() || (*it)->ended)
                continue;
            Running& r = **it;
            Ended e;
            e.easy = r.easy;
            e.code = msg->data.result;
            if (e.code != CURLE_OK)
                e.text = r.error_text[0] != '\0' ? std::string(r.error_text) : curl_easy_strerror(e.code);
            e.connected = connected(r.easy);
            r.ended = true;
            ended.push_back(std::move(e));
        }
        const auto now = Clock::now();
        bool any = !ended.empty();
        // Once something has ended, the watches are checked regardless of the interval, so
        // transfers whose limits have also passed leave in the same answer.
        if (any || now - last_check_ >= kCheckEvery) {
            last_check_ = now;
            for (Ended& e : check_watches(any))
                ended.push_back(std::move(e));
        }
        if (any) {
            for (auto it = running_.begin(); it != running_.end();) {
                if (!(*it)->ended) {
                    ++it;
                    continue;
                }
                if (Result<void> out = take_out(**it); !out.ok())
                    return out.err();
                it = running_.erase(it);
            }
            return ended;
        }
        // curl_multi_poll sleeps even when there are no sockets to watch, so the loop does not
        // spin.
        if (const CURLMcode polled =
                curl_multi_poll(multi_.get(), nullptr, 0, static_cast<int>(kPoll.count()), nullptr);
            polled != CURLM_OK)
            return fail(multi_error_text(polled));
    }
    return ended;
}

// Results for other handles that end meanwhile are discarded, so use it on a driver that holds
// nothing else.
Result<Ended> Driver::run(CURL* easy, const Watch& watch) {
    if (Result<void> added = add(easy, watch); !added.ok())
        return added.err();
    for (;;) {
        auto ended = wait();
        if (!ended.ok()) {
            // wait leaves transfers in place when it fails; taking this one out gives the handle
            // back to the caller.
            remove(easy);
            return ended.err();
        }
        for (Ended& e : ended.value()) {
            if (e.easy == easy)
                return std::move(e);
        }
        // With nothing left, wait would answer an empty list at once and this loop would never
        // end.
        if (active() == 0)
            return fail(multi_error_text(CURLM_BAD_EASY_HANDLE));
    }
}

} // namespace vmq::transfer
