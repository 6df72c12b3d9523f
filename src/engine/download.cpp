#include "engine/download.h"

#include "api/address.h"
#include "api/body_bound.h"
#include "api/curl_setup.h"
#include "api/http.h"
#include "api/site_error.h"
#include "api/transfer.h"
#include "common/file_io.h"
#include "common/file_system.h"
#include "common/os_error.h"
#include "common/thread_abort.h"
#include "common/unique_fd.h"
#include "engine/file_mode.h"
#include "engine/hash.h"
#include "engine/progress.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <unistd.h>

namespace vmq {

struct DownloadClient {
    // Declared after the locks: libcurl may still lock them while it frees the share.
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
    curl::Share share;
    DownloadClientOptions options;
};

namespace {

constexpr std::uint64_t kProgressStep = 0x400000; // 4 MiB

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<DownloadClient*>(user)->locks[static_cast<size_t>(data)].lock();
}

void unlock_share(CURL*, curl_lock_data data, void* user) {
    static_cast<DownloadClient*>(user)->locks[static_cast<size_t>(data)].unlock();
}

// State of one GET while its body streams into the part file.
struct Transfer {
    Transfer(const DownloadJob& j, const DownloadProgress& p, bool total)
        : job(j), progress(p), report_total(total) {}

    const DownloadJob& job;
    const DownloadProgress& progress;
    CURL* easy = nullptr;
    bool report_total = false;
    bool resumed = false;     // the part file existed and a Range was sent
    std::uint64_t offset = 0; // where the Range started
    UniqueFd fd;
    std::uint64_t done = 0;
    std::uint64_t since_progress = 0;
    std::optional<std::string> io_error;
    // The file's size from the manifest, counted from where the part file resumes.
    BodyBound bound;
    // The reply announced or sent more than the file's size from the manifest.
    bool too_long = false;

    void close_part() { fd.reset(); }

    void report(std::uint64_t bytes) {
        if (progress)
            progress(bytes);
    }

    // Runs once the answer's headers are in: on the first chunk, or after an
    // empty body.
    bool open_part() {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (report_total) {
            curl_off_t length = -1;
            curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            set_transfer_total(job.tracker,
                               length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                           : std::nullopt);
        }
        // A server that ignores the Range answers 200 with the whole file: start
        // over.
        const bool append = status == 206;
        // Opened only through the staging folder and never through a link; a
        // resumed file that is not a plain file of its own starts over.
        if (append && resumed) {
            Result<std::optional<UniqueFd>> kept = job.staging->open_resumed(job.part);
            if (!kept.ok()) {
                io_error = kept.error();
                return false;
            }
            if (kept.value())
                fd = std::move(*kept.value());
        }
        if (!fd) {
            if (append && resumed) {
                io_error = "the part file " + (job.staging->path() / job.part).string() + " went meanwhile";
                return false;
            }
            Result<UniqueFd> created = job.staging->create(job.part);
            if (!created.ok()) {
                io_error = created.error();
                return false;
            }
            fd = std::move(created).value();
        }
        done = append && resumed ? static_cast<std::uint64_t>(::lseek(fd.get(), 0, SEEK_END)) : 0;
        report(done);
        return true;
    }

    // Runs at the end of each reply head. The body is bounded by the file's size
    // from where it starts; a reply that announces more is refused here, before a
    // byte of it arrives or the part file is touched.
    bool head_ended() {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299)
            return true;
        curl_off_t announced = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        bound = BodyBound(job.size, status == 206 && resumed ? offset : 0);
        if (bound.admits(announced >= 0 ? std::optional(static_cast<std::uint64_t>(announced))
                                        : std::nullopt))
            return true;
        too_long = true;
        return false;
    }

    // What ends the transfer besides the server: the cancel flag, quitting, silence.
    transfer::Watch watch() const {
        transfer::Watch w;
        w.stop = &job.cancel;
        w.stall_limit = job.client->options.stall_timeout;
        return w;
    }

    bool write_chunk(const char* data, size_t len) {
        if (!fd && !open_part())
            return false;
        // One byte past the manifest's size is a failure: a host that keeps
        // sending must not fill the disk before the hash is checked.
        if (bound.take(std::string_view(data, len)).size() < len) {
            too_long = true;
            return false;
        }
        if (Result<void> written = write_all(fd.get(), std::string_view(data, len)); !written.ok()) {
            io_error = written.error();
            return false;
        }
        add_transferred(job.tracker, len);
        done += len;
        since_progress += len;
        if (since_progress >= kProgressStep) {
            since_progress = 0;
            report(done);
        }
        return true;
    }
};

size_t on_body(char* data, size_t, size_t len, void* user) {
    auto* t = static_cast<Transfer*>(user);
    return t->write_chunk(data, len) ? len : 0;
}

size_t on_header(char* data, size_t, size_t len, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const std::string_view line(data, len);
    if (line != "\r\n" && line != "\n")
        return len;
    return t->head_ended() ? len : 0;
}

enum class Step { done, retry_without_range, failed };

struct Attempt {
    Step outcome;
    Error error;
};

// One configured GET of a transfer; owns what libcurl reads while it runs.
struct Request {
    curl::Easy easy;
    curl::HeaderList headers;
    std::optional<std::uint64_t> offset;
};

std::unique_ptr<Request> prepare(Transfer& t, std::optional<std::uint64_t> offset) {
    auto r = std::make_unique<Request>();
    r->easy = curl::new_easy();
    if (!r->easy)
        return nullptr;
    r->offset = offset;
    t.easy = r->easy.get();
    t.resumed = offset.has_value();
    t.offset = offset.value_or(0);
    if (offset) {
        const std::string range = "Range: bytes=" + std::to_string(*offset) + "-";
        curl::append(r->headers, range.c_str());
    }
    CURL* e = r->easy.get();
    curl::set_common_options(e);
    curl_easy_setopt(e, CURLOPT_URL, t.job.url.c_str());
    curl_easy_setopt(e, CURLOPT_SHARE, t.job.client->share.get());
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, r->headers.get());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    return r;
}

// What an ended GET means for the transfer.
Attempt conclude(Transfer& t, Request& r, const transfer::Ended& end) {
    CURL* e = r.easy.get();
    if (end.ending == transfer::Ending::stopped)
        return {Step::failed, cancelled_error()};
    if (t.too_long) {
        // Its bytes are not the file's, and it must not stay to fill the disk.
        t.close_part();
        t.job.staging->remove(t.job.part);
        return {Step::failed, fail("error reading response body: the reply is longer than the file's " +
                                   std::to_string(t.job.size) + " bytes (" + without_query(t.job.url) + ")")};
    }
    if (t.io_error)
        return {Step::failed, fail(*t.io_error)};
    if (end.ending != transfer::Ending::finished) {
        SiteError error;
        error.kind = t.fd ? SiteErrorKind::body : SiteErrorKind::send;
        error.address = without_query(t.job.url);
        error.timed_out = true;
        error.connect = !end.connected;
        error.limit = end.text;
        return {Step::failed, to_error(error)};
    }
    if (end.code == CURLE_HTTP_RETURNED_ERROR) {
        long status = 0;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
        if (status == 416 && r.offset)
            return {Step::retry_without_range, {}};
        SiteError error;
        error.kind = SiteErrorKind::status;
        error.status_code = static_cast<std::uint16_t>(status);
        error.address = without_query(t.job.url);
        return {Step::failed, to_error(error)};
    }
    if (end.code != CURLE_OK) {
        // The message alone: libcurl's own words would add nothing a user can act on.
        SiteError error;
        error.kind = t.fd ? SiteErrorKind::body : SiteErrorKind::send;
        error.address = without_query(t.job.url);
        return {Step::failed, to_error(error)};
    }
    if (!t.fd && !t.open_part())
        return {Step::failed, fail(*t.io_error)};
    return {Step::done, {}};
}

// A transfer that the loop could not run: libcurl's words, with the file it was for.
Error loop_failure(const Transfer& t, const std::string& text) {
    return fail(text + " (" + without_query(t.job.url) + ")");
}

Attempt fetch(Transfer& t, std::optional<std::uint64_t> offset) {
    auto request = prepare(t, offset);
    if (!request)
        return {Step::failed, fail("out of memory")};
    transfer::Driver driver;
    auto ended = driver.run(request->easy.get(), t.watch());
    if (!ended.ok())
        return {Step::failed, loop_failure(t, ended.error())};
    return conclude(t, *request, ended.value());
}

// Where a part file left by an earlier attempt resumes. One longer than the file
// (left by a host that kept sending) is not the file's start: it goes.
std::optional<std::uint64_t> resume_offset(const DownloadJob& job) {
    const std::optional<std::uint64_t> length = job.staging->resumable_size(job.part);
    if (!length || *length == 0)
        return std::nullopt;
    if (*length > job.size) {
        job.staging->remove(job.part);
        return std::nullopt;
    }
    return length;
}

// True when the target is already in place with the expected hash.
bool already_in_place(const DownloadJob& job) {
    std::error_code ec;
    if (!job.may_be_in_place || !std::filesystem::exists(job.target, ec))
        return false;
    auto hashed = hash_file(job.target);
    if (!hashed.ok() || hashed->sha256 != job.sha256)
        return false;
    if (job.verified)
        *job.verified = hashed->identity;
    return true;
}

std::filesystem::path part_path(const DownloadJob& job) {
    return job.staging->path() / job.part;
}

// After the body: the part file closed, and the pages told that it is checked.
void end_body(const DownloadJob& job, Transfer& transfer) {
    transfer.report(transfer.done);
    transfer.close_part();
    set_phase(job.tracker, "verifying");
}

// The hash check of a part file whose body has ended. A part file with the wrong
// hash is removed. Touches nothing of the transfer loop's: it may run beside it.
Result<void> check_part(const DownloadJob& job, const std::filesystem::path& part) {
    auto hashed = hash_file(part);
    if (!hashed.ok())
        return hashed.err();
    if (hashed->sha256 != job.sha256) {
        job.staging->remove(job.part);
        return fail("sha256 mismatch for " + without_query(job.url) + ": got " + hashed->sha256 + " want " +
                    job.sha256);
    }
    if (job.verified)
        *job.verified = hashed->identity;
    // Now rather than at the rename: the flush before it then writes the mode
    // with the data, instead of the inode twice.
    return settle_mode(part, job.target);
}

Result<void> verify_part(const DownloadJob& job, Transfer& transfer) {
    end_body(job, transfer);
    return check_part(job, part_path(job));
}

// A verified part file renamed into place; its data must be on disk already, or a
// power cut could leave the name without the data.
Result<void> publish_part(const DownloadJob& job) {
    if (job.before_publish) {
        if (Result<void> ready = job.before_publish(); !ready.ok())
            return ready;
    }
    return job.staging->publish(job.part, *job.folder, job.relative);
}

// One job of a batch while it runs in the loop.
struct Running {
    Running(const DownloadJob& job, size_t i) : transfer(job, no_progress, false), index(i) {}

    static inline const DownloadProgress no_progress;
    Transfer transfer;
    std::unique_ptr<Request> request;
    size_t index;
};

} // namespace

bool transfer_stopped(const std::atomic<bool>& cancel) {
    return cancel.load() || thread_abandoned();
}

std::chrono::milliseconds stall_limit(const DownloadClient& client) {
    return client.options.stall_timeout;
}

std::shared_ptr<DownloadClient> new_download_client(DownloadClientOptions options) {
    auto client = std::make_shared<DownloadClient>();
    client->options = options;
    client->share = curl::new_share();
    CURLSH* share = client->share.get();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lock_share);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlock_share);
    curl_share_setopt(share, CURLSHOPT_USERDATA, client.get());
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    return client;
}

Result<std::uint64_t> download_file(const DownloadJob& job, bool report_total,
                                    const DownloadProgress& progress) {
    if (already_in_place(job))
        return job.size;
    Transfer transfer(job, progress, report_total);
    Attempt attempt = fetch(transfer, resume_offset(job));
    if (attempt.outcome == Step::retry_without_range) {
        job.staging->remove(job.part);
        attempt = fetch(transfer, std::nullopt);
    }
    if (attempt.outcome != Step::done)
        return attempt.error;
    if (auto verified = verify_part(job, transfer); !verified.ok())
        return verified.err();
    if (auto flushed = flush_file(part_path(job)); !flushed.ok())
        return flushed.err();
    if (auto published = publish_part(job); !published.ok())
        return published.err();
    // The name that left the staging folder is on disk before a record follows.
    if (auto flushed = job.staging->flush(); !flushed.ok())
        return flushed.err();
    return job.size;
}

Result<void> download_files(const std::vector<DownloadJob>& jobs, size_t at_most,
                            const std::function<void(size_t index)>& completed) {
    // Declared before the loop, so that the loop lets go of the transfers it still
    // holds before they are freed.
    std::vector<std::unique_ptr<Running>> running;
    transfer::Driver driver;
    size_t next = 0;

    auto add = [&](Running& r, std::optional<std::uint64_t> offset) -> Result<void> {
        r.request = prepare(r.transfer, offset);
        if (!r.request)
            return fail("out of memory");
        curl_easy_setopt(r.request->easy.get(), CURLOPT_PRIVATE, &r);
        if (Result<void> added = driver.add(r.request->easy.get(), r.transfer.watch()); !added.ok())
            return loop_failure(r.transfer, added.error());
        return ok();
    };
    // Starts jobs in order until `at_most` run; jobs already in place complete at once.
    auto fill = [&]() -> Result<void> {
        while (driver.active() < at_most && next < jobs.size()) {
            const size_t i = next++;
            const DownloadJob& job = jobs[i];
            if (already_in_place(job)) {
                if (completed)
                    completed(i);
                continue;
            }
            running.push_back(std::make_unique<Running>(job, i));
            if (auto added = add(*running.back(), resume_offset(job)); !added.ok())
                return added;
        }
        return ok();
    };

    // Verified files wait for one flush of the file system, then take their names:
    // one flush for the batch instead of one per file.
    std::vector<size_t> verified;
    // Each ended body is hashed on a thread of its own: the loop goes on moving
    // the other transfers' bytes meanwhile, and the checks of a batch use the
    // machine's cores instead of one. Declared after `running`, whose part files
    // they read: they are waited for before those go.
    struct Checking {
        size_t index;
        std::future<Result<void>> result;
    };
    std::vector<Checking> checking;
    // Takes the checks that have ended (all of them, waiting, with `wait`); the
    // first failure is the batch's.
    Result<void> check_failure = ok();
    auto collect = [&](bool wait) {
        std::erase_if(checking, [&](Checking& c) {
            if (!wait && c.result.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                return false;
            Result<void> checked = c.result.get();
            if (!checked.ok()) {
                if (check_failure.ok())
                    check_failure = std::move(checked);
                return true;
            }
            verified.push_back(c.index);
            if (completed)
                completed(c.index);
            return true;
        });
    };
    auto transfer_all = [&]() -> Result<void> {
        if (auto filled = fill(); !filled.ok())
            return filled;
        while (driver.active() > 0) {
            auto ended = driver.wait();
            if (!ended.ok())
                return fail(ended.error());
            for (const transfer::Ended& end : ended.value()) {
                void* user = nullptr;
                curl_easy_getinfo(end.easy, CURLINFO_PRIVATE, &user);
                Running& r = *static_cast<Running*>(user);
                const Attempt attempt = conclude(r.transfer, *r.request, end);
                if (attempt.outcome == Step::retry_without_range) {
                    r.transfer.close_part();
                    r.transfer.job.staging->remove(r.transfer.job.part);
                    if (auto added = add(r, std::nullopt); !added.ok())
                        return added;
                    continue;
                }
                if (attempt.outcome != Step::done)
                    return attempt.error;
                end_body(r.transfer.job, r.transfer);
                checking.push_back(
                    {r.index, std::async(std::launch::async, check_part, std::cref(r.transfer.job),
                                         part_path(r.transfer.job))});
            }
            collect(false);
            if (!check_failure.ok())
                return check_failure;
            if (auto filled = fill(); !filled.ok())
                return filled;
        }
        collect(true);
        return check_failure;
    };
    Result<void> transferred = transfer_all();
    // Also after a failure: the checks still running end first.
    collect(true);
    // Also after a failure: what was verified is kept in place.
    if (!verified.empty()) {
        Result<void> flushed = flush_file_system(jobs[verified.front()].staging->path());
        for (size_t i = 0; flushed.ok() && i < verified.size(); ++i)
            flushed = publish_part(jobs[verified[i]]);
        if (transferred.ok() && !flushed.ok())
            return flushed;
    }
    return transferred;
}

} // namespace vmq
