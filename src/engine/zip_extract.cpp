/*
 * Unpacks a zip archive into an existing folder with several threads, and can list the paths it
 * would write. The archive is mapped into memory, its directory is read, and plan checks the
 * members before anything is written, so a refusal there leaves the folder untouched. Worker
 * threads then draw members from one shared list, each with its own Extractor, which opens folders
 * level by level and decodes into a newly created file while hashing it. A shared budget holds
 * back decoders that would take too much memory together. The mapping, the member list and the
 * base folder's descriptor are only borrowed by the workers and must outlive them.
 */
#include "engine/zip_extract.h"

#include "common/file_io.h"
#include "common/os_error.h"
#include "common/safe_path.h"
#include "common/sha256.h"
#include "common/unique_fd.h"
#include "engine/file_mode.h"
#include "engine/zip_archive.h"
#include "engine/zip_decode.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vmq::zip {
namespace {

constexpr size_t kMaxWorkers = 8;

// A read-only view of the whole archive file.
class Mapping {
  public:
    Mapping(void* data, size_t size) : data_(data), size_(size) {}
    // A copy would unmap the same memory a second time.
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping() { ::munmap(data_, size_); }
    // The bytes are valid only as long as this object lives.
    std::span<const unsigned char> bytes() const { return {static_cast<const unsigned char*>(data_), size_}; }

  private:
    void* data_;
    size_t size_;
};

struct Planned {
    // Points into the list from read_directory, which must stay unchanged until extraction is
    // over.
    const Member* member;
    // Folder levels under the target folder; the last one is the member itself.
    std::vector<std::string> parts;
};

// Splits a name that safe_join accepted into its levels, with the same
// separators and skipped parts.
std::vector<std::string> name_parts(const std::string& name) {
    std::vector<std::string> parts;
    std::string part;
    // Runs one step past the end so that the last part is closed like the others: "a//b/./c" gives
    // a, b, c. A ".." would be kept as a part, which is why safe_join has to pass the name first.
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != '/' && name[i] != '\\') {
            part += name[i];
            continue;
        }
        if (!part.empty() && part != ".")
            parts.push_back(part);
        part.clear();
    }
    return parts;
}

// The first `count` parts with "/" between them; none gives an empty string. The result serves as
// the path shown to callers, as the key for finding duplicates and as the key of the folder cache,
// so all three agree on what the same name is.
std::string joined(const std::vector<std::string>& parts, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0)
            out += '/';
        out += parts[i];
    }
    return out;
}

// Zip tools commonly write names with a leading "./"; it names the same file.
std::string without_leading_dots(const std::string& name) {
    size_t at = 0;
    // "././a" becomes "a" and "./" becomes empty, while ".a" and "../a" stay as they are, since a
    // separator must follow the dot.
    while (name.size() - at >= 2 && name[at] == '.' && (name[at + 1] == '/' || name[at + 1] == '\\'))
        at += 2;
    return name.substr(at);
}

// Whether the joined path stays short enough to be opened by its full name, as
// the folder scan and every later file operation do.
bool fits(const std::filesystem::path& folder, const std::vector<std::string>& parts) {
    size_t length = folder.native().size();
    for (const std::string& part : parts) {
        if (part.size() > NAME_MAX)
            return false;
        // One more for the separator: a folder of 10 bytes with parts of 3 and 5 gives 20. The
        // comparison is strict because PATH_MAX includes the closing null byte.
        length += 1 + part.size();
    }
    return length < PATH_MAX;
}

Result<std::vector<Planned>> plan(std::span<const unsigned char> archive, const std::vector<Member>& members,
                                  const std::filesystem::path& folder, const MemberCheck& check) {
    std::vector<Planned> planned;
    planned.reserve(members.size());
    for (const Member& m : members) {
        const std::string name = without_leading_dots(m.name);
        // Such an entry names the target folder itself, which exists already.
        if (name.empty() && m.kind == MemberKind::folder)
            continue;
        // A null byte would end the name early in the system calls, and the file made would not be
        // the one checked.
        if (name.find('\0') != std::string::npos || !safe_join(folder, name))
            return fail("unsafe zip member name " + m.name);
        if (m.kind == MemberKind::link)
            return fail("zip member " + m.name + " is a symbolic link; links are not extracted");
        if (is_encrypted(m)) {
            const char* how = m.method == kAes ? " is encrypted (AES)" : " is encrypted";
            return fail("zip member " + m.name + how + "; encrypted archives cannot be extracted");
        }
        if (m.kind == MemberKind::file && !is_supported_method(m.method))
            return fail("zip member " + m.name + " uses compression method " + std::to_string(m.method) +
                        ", which is not supported");
        if (m.kind == MemberKind::file) {
            // A member whose data cannot be found is passed over here; write_file looks it up
            // again and reports the failure then.
            if (Result<std::span<const unsigned char>> data = member_data(archive, m); data.ok()) {
                if (Result<void> limits = check_decoder_limits(m, *data); !limits.ok())
                    return limits.err();
            }
        }
        std::vector<std::string> parts = name_parts(name);
        if (!fits(folder, parts))
            return fail("zip member name too long (" + std::to_string(m.name.size()) + " bytes)");
        if (check) {
            // The caller's check sees the cleaned path with "/" separators, the same one that is
            // reported after extraction: "./a\b" is checked as "a/b".
            if (Result<void> checked = check(joined(parts, parts.size())); !checked.ok())
                return checked.err();
        }
        planned.push_back({&m, std::move(parts)});
    }
    return planned;
}

// Writes members one at a time below the base folder. Each worker has its own, because the cached
// folder is used without a lock. The base descriptor is borrowed, and is not closed here.
class Extractor {
  public:
    Extractor(std::span<const unsigned char> archive, int base) : archive_(archive), base_(base) {}

    // `written` gets a file member's path, size and hash.
    Result<void> extract(const Planned& p, std::optional<ExtractedFile>& written) {
        // The last part of a file is the file itself, so a file a/b/c needs two folder levels and
        // a folder a/b/c needs three.
        const size_t levels = p.member->kind == MemberKind::folder ? p.parts.size() : p.parts.size() - 1;
        Result<int> dir = folder(p, levels);
        if (!dir.ok())
            return dir.err();
        // A folder leaves `written` empty, which keeps it out of the list of written files.
        if (p.member->kind == MemberKind::folder)
            return ok();
        return write_file(*dir, p, written);
    }

  private:
    // Opens (creating as needed) the first `levels` parts below the base, one level
    // at a time and never following a link. The last folder opened is kept, since
    // members of one folder usually follow each other.
    Result<int> folder(const Planned& p, size_t levels) {
        std::string key = joined(p.parts, levels);
        // The test for an open descriptor is needed because the key starts out empty, which is
        // also the key of the base folder itself. The descriptor returned belongs to the cache and
        // holds only until the next call.
        if (cached_.get() >= 0 && key == cached_key_)
            return cached_.get();
        // A second descriptor for the base, so that the walk can replace `current` at each step
        // without closing the one all workers share.
        UniqueFd current(::openat(base_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (current.get() < 0)
            return fail("cannot open the target folder: " + os_error_text(errno));
        for (size_t i = 0; i < levels; ++i) {
            const char* part = p.parts[i].c_str();
            // An existing entry is expected, since another member or another worker may have made
            // the folder first. Whether it really is a folder is settled by opening it.
            if (::mkdirat(current.get(), part, 0777) != 0 && errno != EEXIST)
                return fail("cannot create folder " + joined(p.parts, i + 1) + ": " + os_error_text(errno));
            // O_NOFOLLOW guards only the last component of a path. Opening a single part at a time
            // makes each level the last one, so a link is refused at any depth.
            UniqueFd next(::openat(current.get(), part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (next.get() < 0) {
                // Saved before the calls below can change errno.
                const int err = errno;
                const std::string where = joined(p.parts, i + 1);
                struct stat st {};
                // With O_DIRECTORY a link may be reported as ENOTDIR instead of ELOOP, so the
                // entry itself is looked at to give the right reason.
                const bool link =
                    ::fstatat(current.get(), part, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
                if (err == ELOOP || link)
                    return fail("cannot extract " + p.member->name + ": " + where + " is a symbolic link");
                if (err == ENOTDIR)
                    return fail("cannot extract " + p.member->name + ": " + where + " is not a folder");
                return fail("cannot open folder " + where + ": " + os_error_text(err));
            }
            current = std::move(next);
        }
        // Set only after all levels were opened, and together with the key; a failed walk leaves
        // the earlier pair intact and still matching.
        cached_ = std::move(current);
        cached_key_ = std::move(key);
        return cached_.get();
    }

    // An old file is unlinked rather than truncated, so a link (symbolic or hard)
    // in its place is replaced and never written through.
    Result<void> write_file(int dir, const Planned& p, std::optional<ExtractedFile>& written_file) {
        const Member& m = *p.member;
        const char* leaf = p.parts.back().c_str();
        // Without stored bits the file starts at 0666, which the umask narrows.
        const mode_t stored = m.unix_mode ? kept_mode(*m.unix_mode) : 0666;
        std::optional<mode_t> replaced;
        // O_EXCL makes the open succeed only if it creates the file, so whatever is found under
        // that name has to be removed first. There is one second try; if something has taken the
        // name again by then, the member fails.
        const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        UniqueFd out(::openat(dir, leaf, flags, stored));
        if (out.get() < 0 && errno == EEXIST) {
            struct stat old {};
            // Only a regular file hands on its mode. A link is examined itself, not its target,
            // and leaves `replaced` empty.
            if (::fstatat(dir, leaf, &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode))
                replaced = kept_mode(old.st_mode);
            if (::unlinkat(dir, leaf, 0) != 0) {
                if (errno == EISDIR)
                    return fail("cannot extract " + m.name + ": a folder of that name is in the way");
                return fail("cannot replace " + m.name + ": " + os_error_text(errno));
            }
            out = UniqueFd(::openat(dir, leaf, flags, stored));
        }
        if (out.get() < 0)
            return fail("cannot create " + m.name + ": " + os_error_text(errno));
        Result<std::span<const unsigned char>> data = member_data(archive_, m);
        if (!data.ok())
            return data.err();
        const int fd = out.get();
        // The descriptor is write-only and cannot be read back, so the first bytes are kept aside
        // for mark_if_program.
        std::array<unsigned char, kProgramHead> head{};
        size_t head_len = 0;
        Sha256 digest;
        std::uint64_t size = 0;
        Result<void> decoded =
            decode_member(m, *data, [&](std::span<const unsigned char> block) -> Result<void> {
                digest.update(block.data(), block.size());
                size += block.size();
                // Fills the head across as many blocks as it takes; once it is full, n is 0 and
                // nothing more is copied.
                const size_t n = std::min(head.size() - head_len, block.size());
                std::copy_n(block.begin(), n, head.begin() + static_cast<std::ptrdiff_t>(head_len));
                head_len += n;
                Result<void> written = write_all(fd, block);
                // decode_member returns this error unchanged, so a full disk is not reported as a
                // damaged archive.
                if (!written.ok())
                    return fail("cannot write " + m.name + ": " + written.error());
                return ok();
            });
        if (!decoded.ok())
            return decoded;
        // Bits stored in the archive were already applied when the file was created. Without them
        // a replaced file hands on its mode, set with fchmod so that the umask does not narrow it;
        // a file that is new, or took the place of a link, is judged by its first bytes.
        if (!m.unix_mode) {
            Result<void> moded = replaced ? (::fchmod(fd, *replaced) == 0 ? ok() : fail(os_error_text(errno)))
                                          : mark_if_program(fd, std::span(head.data(), head_len));
            if (!moded.ok())
                return fail("cannot set the mode of " + m.name + ": " + moded.error());
        }
        // Some file systems report a failed write only on close. The descriptor is released first
        // so that it is not closed twice.
        if (::close(out.release()) != 0)
            return fail("cannot write " + m.name + ": " + os_error_text(errno));
        // Filled in only after the close succeeded, so an entry stands for a completely written
        // file.
        written_file = ExtractedFile{joined(p.parts, p.parts.size()), size, digest.hex_digest()};
        return ok();
    }

    std::span<const unsigned char> archive_;
    int base_;
    UniqueFd cached_;
    std::string cached_key_;
};

// What the decoders of the members being extracted at once hold together: a worker
// takes its member's share before it decodes and gives it back after.
class DecoderBudget {
  public:
    // Waits until n bytes are free. A share above kDecodersAtOnce would wait forever, which
    // decoder_memory rules out, and a worker holds one share at a time, so workers cannot block
    // each other for good. Two XZ members of 65 MiB leave 6 of the 136 MiB, and even a deflate
    // member with its 8 MiB then waits.
    void take(uint64_t n) {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [&] { return free_ >= n; });
        free_ -= n;
    }
    void give(uint64_t n) {
        {
            std::lock_guard lock(mutex_);
            free_ += n;
        }
        // Wakes all waiters, because they want different amounts: the one woken alone might still
        // need too much while another could go ahead.
        freed_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable freed_;
    uint64_t free_ = kDecodersAtOnce;
};

// Members are independent, so several workers decode them at once, the largest
// first, as many as their decoders' memory allows. Only the last member of each name is kept, as written one
// after another it would be the one left on disk.
Result<void> extract_in_parallel(std::span<const unsigned char> archive, int base,
                                 std::vector<Planned> planned, std::vector<ExtractedFile>* written) {
    std::unordered_map<std::string, size_t> last;
    // A later index overwrites an earlier one. For "a", "b", "./a" the map ends as a = 2 and b =
    // 1, so the first "a" is dropped. Two workers therefore never write the same path.
    for (size_t i = 0; i < planned.size(); ++i)
        last[joined(planned[i].parts, planned[i].parts.size())] = i;
    std::vector<Planned> work;
    work.reserve(last.size());
    for (size_t i = 0; i < planned.size(); ++i) {
        if (last[joined(planned[i].parts, planned[i].parts.size())] == i)
            work.push_back(std::move(planned[i]));
    }
    // Starting with the largest avoids one long member running alone at the end. Equal sizes keep
    // their archive order, which helps the folder cache. A folder entry may come after its files,
    // since missing levels are made on the way.
    std::stable_sort(work.begin(), work.end(), [](const Planned& a, const Planned& b) {
        return a.member->compressed_size > b.member->compressed_size;
    });

    // One slot for each entry of `work`, sized beforehand. A worker writes only the slot of the
    // index it drew, so no lock is needed.
    std::vector<std::optional<ExtractedFile>> files(work.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex first_error_lock;
    std::optional<Error> first_error;
    DecoderBudget budget;
    auto worker = [&] {
        Extractor extractor(archive, base);
        while (!stop.load()) {
            // Each index is handed out once, whichever worker asks.
            const size_t i = next.fetch_add(1);
            if (i >= work.size())
                return;
            const uint64_t share =
                work[i].member->kind == MemberKind::file ? decoder_memory(*work[i].member) : 0;
            budget.take(share);
            Result<void> r = extractor.extract(work[i], files[i]);
            // Given back before the result is looked at; otherwise a failed member would keep its
            // share and leave other workers waiting.
            budget.give(share);
            if (r.ok())
                continue;
            std::lock_guard lock(first_error_lock);
            // Keeps the error that came first in time, not in archive order. Members already under
            // way in other workers are still finished; `stop` only keeps new ones from being
            // drawn.
            if (!first_error)
                first_error = r.err();
            stop = true;
        }
    };
    // hardware_concurrency may answer 0 when it does not know. With 16 cores and 5 members this
    // gives 5: four helpers and the calling thread.
    const size_t wanted = std::min<size_t>(
        {std::max<size_t>(1, std::thread::hardware_concurrency()), kMaxWorkers, work.size()});
    // Declared after everything the workers share, so it is destroyed, and its threads joined,
    // before any of that goes away.
    std::vector<std::jthread> helpers;
    for (size_t i = 1; i < wanted; ++i) {
        try {
            helpers.emplace_back(worker);
        } catch (const std::system_error&) {
            // Not being able to start a thread is no failure: the helpers already running and this
            // thread share the work.
            break;
        }
    }
    worker();
    // Joins the helpers. Only after this may the error and the slots be read without a lock.
    helpers.clear();
    if (first_error)
        return *first_error;
    if (written) {
        // Appended in the order of `work`, largest compressed size first, not in archive order.
        // Folders left their slots empty, and after an error nothing is added.
        for (std::optional<ExtractedFile>& file : files) {
            if (file)
                written->push_back(std::move(*file));
        }
    }
    return ok();
}

} // namespace

Result<void> extract_bytes(std::span<const unsigned char> archive, const std::filesystem::path& folder,
                           const MemberCheck& check, std::vector<ExtractedFile>* written) {
    Result<std::vector<Member>> members = read_directory(archive);
    if (!members.ok())
        return members.err();
    Result<std::vector<Planned>> planned = plan(archive, *members, folder, check);
    if (!planned.ok())
        return planned.err();
    // The target folder must exist; it is not created here. It may itself be reached through a
    // link, as only the levels below it refuse links.
    UniqueFd base(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (base.get() < 0)
        return fail("cannot open " + folder.string() + ": " + os_error_text(errno));
    return extract_in_parallel(archive, base.get(), *planned, written);
}

namespace {

// Runs `use` over the whole archive file mapped into memory.
template <class T, class Use> Result<T> with_mapped_archive(const std::filesystem::path& archive, Use use) {
    UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return fail(os_error_text(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return fail(os_error_text(errno));
    // mmap refuses a length of zero, so an empty file gets a message of its own here.
    if (st.st_size == 0)
        return fail("not a zip archive");
    void* data = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd.get(), 0);
    if (data == MAP_FAILED)
        return fail(os_error_text(errno));
    Mapping mapping(data, static_cast<size_t>(st.st_size));
    // The mapping ends when this returns, so whatever `use` answers must not point into the bytes.
    return use(mapping.bytes());
}

} // namespace

Result<void> extract_archive(const std::filesystem::path& archive, const std::filesystem::path& folder,
                             const MemberCheck& check, std::vector<ExtractedFile>* written) {
    return with_mapped_archive<void>(archive, [&](std::span<const unsigned char> bytes) {
        return extract_bytes(bytes, folder, check, written);
    });
}

Result<std::vector<std::string>> archive_member_paths(const std::filesystem::path& archive,
                                                      const std::filesystem::path& folder,
                                                      const MemberCheck& check) {
    return with_mapped_archive<std::vector<std::string>>(
        archive, [&](std::span<const unsigned char> bytes) -> Result<std::vector<std::string>> {
            Result<std::vector<Member>> members = read_directory(bytes);
            if (!members.ok())
                return members.err();
            // The same plan as for extraction, so an archive refused there for its names or
            // methods is refused here too, and the paths match. Folders are listed, and a name
            // stored twice appears twice, although extraction would write only the last.
            Result<std::vector<Planned>> planned = plan(bytes, *members, folder, check);
            if (!planned.ok())
                return planned.err();
            std::vector<std::string> paths;
            paths.reserve(planned->size());
            for (const Planned& p : *planned)
                paths.push_back(joined(p.parts, p.parts.size()));
            return paths;
        });
}

} // namespace vmq::zip
