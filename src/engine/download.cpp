#include "engine/download.h"

#include "api/address.h"
#include "api/site_error.h"
#include "engine/hash.h"
#include "engine/os_error.h"
#include "engine/progress.h"

#include <array>
#include <cerrno>
#include <curl/curl.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <system_error>
#include <unistd.h>

namespace vmq {

struct DownloadClient {
    CURLSH* share = nullptr;
    DownloadClientOptions options;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

    ~DownloadClient() { curl_share_cleanup(share); }
};

namespace {

constexpr std::uint64_t kProgressStep = 0x400000; // 4 MiB

void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<DownloadClient*>(user)->locks[static_cast<size_t>(data)].lock();
}

void unlock_share(CURL*, curl_lock_data data, void* user) {
    static_cast<DownloadClient*>(user)->locks[static_cast<size_t>(data)].unlock();
}

struct EasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// State of one GET while its body streams into the part file.
struct Transfer {
    Transfer(const DownloadJob& j, const DownloadProgress& p, std::filesystem::path part_file, bool total)
        : job(j), progress(p), part(std::move(part_file)), report_total(total) {}

    const DownloadJob& job;
    const DownloadProgress& progress;
    std::filesystem::path part;
    CURL* easy = nullptr;
    bool report_total = false;
    bool resumed = false; // the part file existed and a Range was sent
    int fd = -1;
    std::uint64_t done = 0;
    std::uint64_t since_progress = 0;
    bool cancelled = false;
    bool stalled = false;
    std::chrono::steady_clock::time_point last_data = std::chrono::steady_clock::now();
    std::optional<std::string> io_error;

    ~Transfer() { close_part(); }

    void close_part() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }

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
        const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
        fd = ::open(part.c_str(), flags, 0644);
        if (fd < 0) {
            io_error = os_error_text(errno);
            return false;
        }
        done = append && resumed ? static_cast<std::uint64_t>(::lseek(fd, 0, SEEK_END)) : 0;
        report(done);
        return true;
    }

    bool write_chunk(const char* data, size_t len) {
        last_data = std::chrono::steady_clock::now();
        if (fd < 0 && !open_part())
            return false;
        if (job.cancel.load()) {
            cancelled = true;
            return false;
        }
        for (size_t left = len; left > 0;) {
            const ssize_t n = ::write(fd, data, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                io_error = os_error_text(n < 0 ? errno : EIO);
                return false;
            }
            data += n;
            left -= static_cast<size_t>(n);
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

// Also runs while no data arrives, so a cancel or a silent server ends the wait.
int on_tick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* t = static_cast<Transfer*>(user);
    if (t->job.cancel.load()) {
        t->cancelled = true;
        return 1;
    }
    if (std::chrono::steady_clock::now() - t->last_data > t->job.client->options.stall_timeout) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

enum class Step { done, retry_without_range, failed };

struct Attempt {
    Step outcome;
    std::string error;
};

// Signed addresses carry a credential in their query; no message may quote it,
// also where a library message names the address.
std::string strip_signature(std::string text, const std::string& url) {
    const size_t q = url.find_first_of("?#");
    if (q == std::string::npos)
        return text;
    const std::string secret = url.substr(q);
    for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at))
        text.erase(at, secret.size());
    return text;
}

Attempt fetch(Transfer& t, std::optional<std::uint64_t> offset) {
    std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
    if (!easy)
        return {Step::failed, "out of memory"};
    t.easy = easy.get();
    t.resumed = offset.has_value();
    t.last_data = std::chrono::steady_clock::now();
    char error_buffer[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, ListFree> headers;
    if (offset) {
        const std::string range = "Range: bytes=" + std::to_string(*offset) + "-";
        headers.reset(curl_slist_append(nullptr, range.c_str()));
    }
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, t.job.url.c_str());
    curl_easy_setopt(e, CURLOPT_SHARE, t.job.client->share);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_tick);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);

    const CURLcode rc = curl_easy_perform(e);
    if (t.cancelled)
        return {Step::failed, "cancelled"};
    if (t.io_error)
        return {Step::failed, *t.io_error};
    if (rc == CURLE_HTTP_RETURNED_ERROR) {
        long status = 0;
        curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
        if (status == 416 && offset)
            return {Step::retry_without_range, {}};
        SiteError error;
        error.kind = SiteErrorKind::status;
        error.status_code = static_cast<std::uint16_t>(status);
        error.address = without_query(t.job.url);
        return {Step::failed, error.message()};
    }
    if (rc != CURLE_OK) {
        const auto quiet =
            std::chrono::duration_cast<std::chrono::milliseconds>(t.job.client->options.stall_timeout);
        const std::string detail = t.stalled ? "no data received for " + std::to_string(quiet.count()) + " ms"
                                   : error_buffer[0] != '\0' ? error_buffer
                                                             : curl_easy_strerror(rc);
        SiteError error;
        error.kind = t.fd >= 0 ? SiteErrorKind::body : SiteErrorKind::send;
        error.address = without_query(t.job.url);
        return {Step::failed, strip_signature(error.message() + ": " + detail, t.job.url)};
    }
    if (t.fd < 0 && !t.open_part())
        return {Step::failed, *t.io_error};
    return {Step::done, {}};
}

std::optional<std::uint64_t> resume_offset(const std::filesystem::path& part) {
    std::error_code ec;
    const auto length = std::filesystem::file_size(part, ec);
    if (ec || length == 0)
        return std::nullopt;
    return length;
}

} // namespace

std::shared_ptr<DownloadClient> new_download_client(DownloadClientOptions options) {
    static std::once_flag init;
    std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    auto client = std::make_shared<DownloadClient>();
    client->options = options;
    client->share = curl_share_init();
    curl_share_setopt(client->share, CURLSHOPT_LOCKFUNC, lock_share);
    curl_share_setopt(client->share, CURLSHOPT_UNLOCKFUNC, unlock_share);
    curl_share_setopt(client->share, CURLSHOPT_USERDATA, client.get());
    curl_share_setopt(client->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(client->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    curl_share_setopt(client->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    return client;
}

Result<std::uint64_t> download_file(const DownloadJob& job, bool report_total,
                                    const DownloadProgress& progress) {
    std::error_code ec;
    if (std::filesystem::exists(job.target, ec)) {
        auto digest = sha256_file(job.target);
        if (digest.ok() && digest.value() == job.sha256)
            return job.size;
    }
    std::filesystem::create_directories(job.target.parent_path(), ec);
    if (ec)
        return fail(os_error_text(ec));

    std::filesystem::path part = job.target;
    part += ".part";
    Transfer transfer(job, progress, part, report_total);
    Attempt attempt = fetch(transfer, resume_offset(part));
    if (attempt.outcome == Step::retry_without_range) {
        std::filesystem::remove(part, ec);
        attempt = fetch(transfer, std::nullopt);
    }
    if (attempt.outcome != Step::done)
        return fail(attempt.error);

    transfer.report(transfer.done);
    transfer.close_part();
    set_phase(job.tracker, "verifying");

    auto digest = sha256_file(part);
    if (!digest.ok())
        return digest.err();
    if (digest.value() != job.sha256) {
        std::filesystem::remove(part, ec);
        return fail("sha256 mismatch for " + without_query(job.url) + ": got " + digest.value() + " want " +
                    job.sha256);
    }
    std::filesystem::rename(part, job.target, ec);
    if (ec)
        return fail(os_error_text(ec));
    return job.size;
}

} // namespace vmq
