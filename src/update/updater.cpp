#include "update/updater.h"

#include "api/http.h"
#include "api/site_api.h"
#include "api/site_call.h"
#include "api/site_error.h"
#include "common/file_io.h"
#include "common/file_system.h"
#include "common/os_error.h"
#include "common/unique_fd.h"
#include "update/install_location.h"
#include "update/minisign.h"
#include "update/package_version.h"
#include "update/release.h"
#include "update/swap.h"
#include "update/tar_gz.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>

namespace vmq {
namespace {

namespace fs = std::filesystem;

std::string status_text(const http::ResponseHead& head) {
    const char* standard = standard_reason(head.status);
    std::string phrase = standard != nullptr ? standard : head.reason;
    return std::to_string(head.status) + (phrase.empty() ? "" : " " + phrase);
}

bool success_status(int status) {
    return status >= 200 && status <= 299;
}

std::string user_agent(const UpdaterSettings& settings) {
    return "velmora-launcher-updater/" + settings.current_version;
}

// Removes the download and the staging folder unless the update went through.
class Leftovers {
  public:
    Leftovers(fs::path part, fs::path staging) : part_(std::move(part)), staging_(std::move(staging)) {
        clean();
    }
    Leftovers(const Leftovers&) = delete;
    Leftovers& operator=(const Leftovers&) = delete;
    ~Leftovers() { clean(); }

  private:
    void clean() {
        std::error_code ec;
        bool removed = fs::remove(part_, ec);
        removed = fs::remove_all(staging_, ec) > 0 || removed;
        if (removed) {
            (void)flush_folder(part_.parent_path());
        }
    }
    fs::path part_;
    fs::path staging_;
};

Result<std::optional<Release>> check(const UpdaterSettings& settings) {
    auto reply = to_result(fetch_launcher_latest(
        settings.api_base, {{"accept", "application/json"}, {"user-agent", user_agent(settings)}}));
    if (!reply.ok()) {
        return reply.err();
    }
    // No content is the endpoint's way of saying there is nothing newer, as the
    // update check reads it too.
    if (reply->head.status == 204) {
        return std::optional<Release>();
    }
    if (!success_status(reply->head.status)) {
        return fail("Could not fetch the release document: status " + status_text(reply->head));
    }
    auto release = read_release(reply->body, settings.platform_key);
    if (!release.ok()) {
        return release.err();
    }
    // The versions first: a release that is not newer needs no package for this platform.
    if (!offers_newer(release.value(), settings.current_version)) {
        return std::optional<Release>();
    }
    if (!release->package.ok()) {
        return release->package.err();
    }
    return std::optional<Release>(std::move(release).value());
}

// A byte count as the member reads it: whole MiB from 1 MiB up, else bytes.
std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t mib = std::uint64_t{1} << 20;
    if (bytes >= mib) {
        const std::uint64_t tenths = bytes / mib * 10 + bytes % mib * 10 / mib;
        return std::to_string(tenths / 10) + (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "") +
               " MiB";
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// Bytes that an unprivileged writer may still put on the file system of `fd`; none
// when the system cannot say, and then only the writes themselves can tell.
std::optional<std::uint64_t> free_bytes(int fd) {
    struct statvfs fs {};
    if (::fstatvfs(fd, &fs) != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

// How often, in bytes written, the download asks again how much room is left.
constexpr std::uint64_t free_space_check_step = std::uint64_t{4} << 20;

// Streams the package to `part`, bounded before a byte of it is trusted: at most the
// release document's stated size, else the launcher's cap, and never past the free
// space floor of the disk it writes to. A failure leaves `part` for the caller to remove.
Result<void> download(const UpdaterSettings& settings, const ReleasePackage& package, const fs::path& part) {
    const std::uint64_t cap = settings.package_cap;
    if (package.size && *package.size > cap) {
        return fail("The release document states an update package of " + size_text(*package.size) +
                    ", more than the " + size_text(cap) + " the launcher accepts; nothing was downloaded");
    }
    const std::uint64_t bound = package.size.value_or(cap);
    UniqueFd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd) {
        return fail("cannot create " + part.string() + ": " + os_error_text(errno));
    }
    const fs::path folder = part.parent_path();
    // Room for what is still to come, and the floor besides: with a stated size all of
    // it, before anything is sent; else what is to come is unknown, and the floor is
    // checked again as the file grows.
    std::optional<std::string> space_error;
    std::uint64_t written = 0;
    const auto room_for = [&](std::uint64_t more) {
        const auto free = free_bytes(fd.get());
        if (!free || *free >= more + settings.free_space_floor) {
            return true;
        }
        const std::string spare =
            " (the launcher keeps " + size_text(settings.free_space_floor) + " to spare)";
        space_error = "Not enough free space for the update package in " + folder.string() + ": " +
                      (written == 0 ? "it is " + size_text(more) + ", and only " + size_text(*free) +
                                          " is free" + spare + "; nothing was downloaded"
                                    : "only " + size_text(*free) + " is left after " + size_text(written) +
                                          " of it" + spare + "; it was stopped there and removed");
        return false;
    };
    if (!room_for(package.size.value_or(0))) {
        return fail(*space_error);
    }
    std::optional<std::string> bad_status;
    std::optional<std::string> write_error;
    std::uint64_t next_check = free_space_check_step;
    http::Client client;
    http::Request request;
    request.url = package.url;
    request.headers.push_back({"accept", "application/octet-stream"});
    request.headers.push_back({"user-agent", user_agent(settings)});
    // The package streams to disk, so silence needs a limit, and the length one:
    // one byte past the bound ends the transfer before it is written.
    request.stall_limit = kSiteStallLimit;
    request.max_body = bound;
    auto reply = client.stream(
        request,
        [&](const http::ResponseHead& head) {
            if (!success_status(head.status)) {
                bad_status = status_text(head);
                return false;
            }
            // A length announced in advance (and within the bound) must fit at once.
            if (const auto length = head.content_length(); length && !package.size && !room_for(*length)) {
                return false;
            }
            return true;
        },
        [&](std::string_view chunk) {
            Result<void> stored = write_all(fd.get(), chunk);
            if (!stored.ok()) {
                write_error = stored.error();
                return false;
            }
            written += chunk.size();
            if (written >= next_check) {
                next_check = written + free_space_check_step;
                return room_for(0);
            }
            return true;
        });
    const Result<void> flushed = flush_file(fd.get());
    fd.reset();
    if (bad_status) {
        return fail("Download request failed with status: " + *bad_status);
    }
    if (space_error) {
        return fail(*space_error);
    }
    if (write_error) {
        return fail("cannot write " + part.string() + ": " + *write_error);
    }
    if (!reply.ok() && reply.failure().too_long) {
        return fail(package.size ? "The update package is longer than the " + size_text(bound) +
                                       " the release document states; it was stopped there and removed"
                                 : "The update package is longer than the " + size_text(bound) +
                                       " the launcher accepts; it was stopped there and removed");
    }
    if (!reply.ok()) {
        return to_error(transport_error(reply.failure()));
    }
    if (!flushed.ok()) {
        return fail("cannot write " + part.string() + ": " + flushed.error());
    }
    if (package.size && written != *package.size) {
        return fail("The update package is " + size_text(written) + ", but the release document states " +
                    size_text(*package.size) + "; it was removed");
    }
    return ok();
}

Result<void> verify(const UpdaterSettings& settings, const ReleasePackage& release, const fs::path& part) {
    if (settings.pubkey.empty()) {
        return fail("This build has no update public key, so no package can be verified");
    }
    auto key = parse_minisign_public_key(settings.pubkey);
    if (!key.ok()) {
        return key.err();
    }
    auto signature = parse_minisign_signature(release.signature);
    if (!signature.ok()) {
        return signature.err();
    }
    return verify_minisign(part, signature.value(), key.value());
}

// The name of the first top-level entry of the install folder that the package
// does not have (the portable marker aside), or "" when there is none.
Result<std::string> first_entry_not_in_package(const fs::path& install_dir, const fs::path& staging) {
    std::error_code ec;
    for (fs::directory_iterator it(install_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == ".portable") {
            continue;
        }
        std::error_code missing;
        if (fs::symlink_status(staging / name, missing).type() == fs::file_type::not_found) {
            return name;
        }
    }
    if (ec) {
        return fail("the install folder " + install_dir.string() + " cannot be read: " + os_error_text(ec));
    }
    return std::string();
}

Result<void> stage(const UpdaterSettings& settings, std::string_view announced, const fs::path& part,
                   const fs::path& staging) {
    struct stat install {};
    if (::stat(settings.install_dir.c_str(), &install) != 0 || !S_ISDIR(install.st_mode)) {
        return fail("the install folder " + settings.install_dir.string() + " cannot be read");
    }
    if (::mkdir(staging.c_str(), 0700) != 0) {
        return fail("cannot create the staging folder " + staging.string() + ": " + os_error_text(errno));
    }
    auto unpacked = unpack_tar_gz(part, staging);
    if (!unpacked.ok()) {
        return unpacked;
    }
    struct stat exe {};
    fs::path new_exe = staging / settings.executable_name;
    if (::stat(new_exe.c_str(), &exe) != 0 || !S_ISREG(exe.st_mode) || (exe.st_mode & S_IXUSR) == 0) {
        return fail("Update package: it does not hold the launcher's executable \"" +
                    settings.executable_name + "\"");
    }
    // The signature proves the package is a release, not which one.
    if (auto version = check_package_version(staging, announced); !version.ok()) {
        return version;
    }
    // The swap replaces the whole folder. When the launcher sits in a folder it
    // shares with other files (a user's ~/bin), those files would go with it.
    auto foreign = first_entry_not_in_package(settings.install_dir, staging);
    if (!foreign.ok()) {
        return foreign.err();
    }
    if (!foreign->empty()) {
        return fail("The launcher's folder holds \"" + *foreign +
                    "\", which is not part of the launcher; update it by hand");
    }
    // A portable copy stays portable: the marker is the user's, not the package's.
    if (has_portable_marker(settings.install_dir) && !has_portable_marker(staging)) {
        const UniqueFd marker(
            ::open((staging / ".portable").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (!marker) {
            return fail("cannot keep the portable marker: " + os_error_text(errno));
        }
    }
    if (::chmod(staging.c_str(), install.st_mode & 07777) != 0) {
        return fail("cannot set the mode of the staging folder: " + os_error_text(errno));
    }
    return ok();
}

fs::path beside(const fs::path& install_dir, const char* suffix) {
    fs::path p = install_dir;
    p += suffix;
    return p;
}

} // namespace

Result<bool> install_latest_release(const UpdaterSettings& settings, std::mutex& one_at_a_time) {
    std::unique_lock lock(one_at_a_time, std::try_to_lock);
    if (!lock.owns_lock()) {
        return fail("An update is already being installed");
    }
    auto release = check(settings);
    if (!release.ok()) {
        return release.err();
    }
    if (!release.value()) {
        return false;
    }
    fs::path install_dir = settings.install_dir.lexically_normal();
    if (!install_dir.has_filename()) {
        install_dir = install_dir.parent_path();
    }
    fs::path part = beside(install_dir, kUpdateDownloadSuffix.data());
    fs::path staging = beside(install_dir, kUpdateStagingSuffix.data());
    Leftovers leftovers(part, staging);

    const ReleasePackage& package = release.value()->package.value();
    auto downloaded = download(settings, package, part);
    if (!downloaded.ok()) {
        return downloaded.err();
    }
    auto verified = verify(settings, package, part);
    if (!verified.ok()) {
        return verified.err();
    }
    UpdaterSettings normal = settings;
    normal.install_dir = install_dir;
    auto staged = stage(normal, release.value()->manifest.version, part, staging);
    if (!staged.ok()) {
        return staged.err();
    }
    auto swapped = swap_in(staging, install_dir);
    if (!swapped.ok()) {
        return swapped.err();
    }
    return true;
}

} // namespace vmq
