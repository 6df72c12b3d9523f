/*
 * Unpacks a gzip-compressed tar into an existing folder in one pass over the stream. GzStream
 * inflates the bytes, read_tar_source hands them to libarchive, and Unpacker creates the entries
 * itself, relative to an open descriptor of the destination. TarSource carries a decompression
 * failure around libarchive, so that read_error can put it in words. Two jobs wait until the last
 * entry has been read: checking where symbolic links lead, and setting folder modes. The unpack
 * can therefore still fail when all files are on disk.
 */
#include "update/tar_gz.h"

#include "common/file_io.h"
#include "common/os_error.h"
#include "common/unique_fd.h"

#include <archive.h>
#include <archive_entry.h>
#include <array>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>
#include <zlib.h>

namespace vmq {
namespace {

namespace fs = std::filesystem;

// Counts the links followed for one target, nested ones included. The 41st gives up, which is what
// ends a loop such as a -> b, b -> a.
constexpr int max_link_hops = 40;

// Reads errno at the time of the call, so nothing that may set errno belongs between the failure
// and this.
std::string errno_text() {
    return os_error_text(errno);
}

// The decompressed bytes of a gzip file (several members allowed). gzip is read
// here rather than by libarchive so that a broken download (a truncated or
// damaged stream) is told apart from a broken archive: libarchive reports both
// with the same error number.
class GzStream {
  public:
    // 15 is zlib's largest window (32 KiB), and adding 16 makes it accept the gzip wrapper only.
    // zlib is not started when the file did not open.
    explicit GzStream(const fs::path& path) : file_(std::fopen(path.c_str(), "rbe")) {
        inited_ = file_ != nullptr && inflateInit2(&zs_, 15 + 16) == Z_OK;
    }
    // The object owns the file and zlib's state; a copy would release both twice.
    GzStream(const GzStream&) = delete;
    GzStream& operator=(const GzStream&) = delete;
    ~GzStream() {
        // Tested apart from the file, which can be open although zlib failed to start.
        if (inited_) {
            inflateEnd(&zs_);
        }
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }

    // False both when the file did not open and when zlib could not start; read_some must not be
    // called then.
    bool opened() const { return inited_; }

    // Up to n bytes into buf; 0 at the clean end of the stream.
    Result<std::size_t> read_some(unsigned char* buf, std::size_t n) {
        // inflate may take input and give no output, as while it reads a gzip header. The loop
        // goes on then, because a 0 returned to libarchive would mean the end of the archive.
        while (!finished_) {
            if (zs_.avail_in == 0) {
                std::size_t r = std::fread(in_.data(), 1, in_.size(), file_);
                // Input ran out before zlib saw the end of a member, so this is a cut stream and
                // not a clean end. An empty file ends here too.
                if (r == 0) {
                    if (std::ferror(file_)) {
                        return fail("cannot read the archive");
                    }
                    return fail("the compressed stream is truncated");
                }
                zs_.next_in = in_.data();
                zs_.avail_in = static_cast<uInt>(r);
            }
            zs_.next_out = buf;
            zs_.avail_out = static_cast<uInt>(n);
            // Z_BUF_ERROR only says that no progress was possible with the input at hand, so it is
            // not damage; the next turn refills.
            int rc = inflate(&zs_, Z_NO_FLUSH);
            std::size_t got = n - zs_.avail_out;
            if (rc == Z_STREAM_END) {
                // Whatever follows a member is taken as the next member, so trailing bytes that
                // are not gzip end as a damaged stream.
                if (more_input()) {
                    // Keeps next_in and avail_in, which already point at the next member's first
                    // bytes.
                    inflateReset(&zs_);
                } else {
                    finished_ = true;
                }
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                return fail("the compressed stream is damaged");
            }
            // The last bytes can arrive together with the end of the stream. With 10 bytes of
            // content, one call returns 10 and sets finished_, and the next returns 0.
            if (got > 0) {
                return got;
            }
        }
        return std::size_t{0};
    }

  private:
    // Another gzip member follows when any input is left.
    bool more_input() {
        // Unread input must be used first: the fread below overwrites in_.
        if (zs_.avail_in > 0) {
            return true;
        }
        std::size_t r = std::fread(in_.data(), 1, in_.size(), file_);
        zs_.next_in = in_.data();
        zs_.avail_in = static_cast<uInt>(r);
        return r > 0;
    }

    std::FILE* file_;
    z_stream zs_{};
    bool inited_ = false;
    bool finished_ = false;
    std::array<unsigned char, 1 << 16> in_{};
};

// What libarchive reads the tar from: the decompressed stream, remembering how
// it ended so a failure can be put in words.
struct TarSource {
    explicit TarSource(GzStream& s) : stream(s) {}
    GzStream& stream;
    // libarchive reads from this block after the callback has returned, so it has to outlive the
    // call.
    std::vector<unsigned char> buf = std::vector<unsigned char>(1 << 16);
    std::optional<Error> stream_error;
    // Set once libarchive has asked for data after the clean end. A failure after that means the
    // tar stopped too early, not that the gzip stream broke.
    bool read_past_end = false;
};

// Follows libarchive's callback contract: the number of bytes, 0 at the end, -1 on failure with
// the error set on the archive.
la_ssize_t read_tar_source(struct archive* archive, void* client, const void** out) {
    auto* source = static_cast<TarSource*>(client);
    auto got = source->stream.read_some(source->buf.data(), source->buf.size());
    if (!got.ok()) {
        source->stream_error = got.err();
        // The text goes through "%s" so that a percent sign in it is not read as a format.
        archive_set_error(archive, EIO, "%s", got.error().c_str());
        return -1;
    }
    source->read_past_end = got.value() == 0;
    *out = source->buf.data();
    return static_cast<la_ssize_t>(got.value());
}

// The words for a failure libarchive reported with `rc`: the stream's own when
// decompressing failed, else what the tar layer met.
Error read_error(struct archive* archive, const TarSource& source, int rc) {
    // Asked first, because a decompression failure also reaches libarchive as an error and would
    // otherwise be worded as a tar fault.
    if (source.stream_error) {
        return fail("Update package: " + source.stream_error->message);
    }
    // The tar reader's answer to a header whose checksum does not match.
    if (rc == ARCHIVE_RETRY) {
        return fail("Update package: a header with a wrong checksum");
    }
    if (source.read_past_end) {
        return fail("Update package: the archive ends in the middle of an entry");
    }
    // May be null, which std::string must not be built from.
    const char* why = archive_error_string(archive);
    return fail("Update package: a damaged archive: " + std::string(why != nullptr ? why : "unknown error"));
}

struct ArchiveFree {
    void operator()(struct archive* a) const { archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<struct archive, ArchiveFree>;

// The parts of an archive path below the destination; "." parts and empty parts
// are dropped, absolute names and ".." parts refused.
Result<std::vector<std::string>> split_entry_path(const std::string& name) {
    // "./bin//app" gives {"bin", "app"}. "./" gives an empty list, which stands for the package
    // folder itself; callers must handle that before using back().
    if (name.empty()) {
        return fail("an empty name");
    }
    if (name.front() == '/') {
        return fail("an absolute name");
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    // start may equal the size: for "a/" the second turn has start 2, takes an empty part, drops
    // it and leaves the loop.
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Refused wherever it stands, even in "a/../b", which would stay inside.
        if (part == "..") {
            return fail("a \"..\" part");
        }
        if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return parts;
}

// Opens the folder made of parts[0, count) below root without following any
// link, creating missing folders when asked.
Result<UniqueFd> open_folder(int root, const std::vector<std::string>& parts, std::size_t count,
                             bool create) {
    // Works on a duplicate, so closing `current` along the way leaves the caller's root open.
    UniqueFd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    if (current.get() < 0) {
        return fail("cannot open the staging folder: " + errno_text());
    }
    for (std::size_t i = 0; i < count; ++i) {
        // EEXIST is no failure here: if the name is a link or a file, the openat below refuses it.
        // 0755, less the umask, stays the mode of folders the archive does not list itself.
        if (create && ::mkdirat(current.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
            return fail("cannot create folder \"" + parts[i] + "\": " + errno_text());
        }
        // One part at a time, because O_NOFOLLOW guards only the last part of a path; opening
        // "a/b" in one call would follow a link at "a".
        UniqueFd next(
            ::openat(current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) {
            if (errno == ELOOP || errno == ENOTDIR) {
                return fail("a path that passes through a link or a file");
            }
            return fail("cannot open folder \"" + parts[i] + "\": " + errno_text());
        }
        current = std::move(next);
    }
    return current;
}

// Makes room for a new non-folder entry; an existing folder is never replaced.
Result<void> remove_existing(int parent, const std::string& name) {
    struct stat st {};
    // Looks at the name itself, so a link to a folder counts as a link and can be replaced. A
    // failed lookup is taken as nothing there, and the create that follows has the last word.
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return ok();
    }
    if (S_ISDIR(st.st_mode)) {
        return fail("an entry that would replace a folder");
    }
    // Removing the name instead of overwriting the file keeps the content of other hard links to
    // it.
    if (::unlinkat(parent, name.c_str(), 0) != 0) {
        return fail("cannot replace an earlier entry: " + errno_text());
    }
    return ok();
}

// Unlike split_entry_path this keeps "..", which is legal in a link target: "../lib/x" gives
// {"..", "lib", "x"}. Callers turn absolute paths away first.
std::vector<std::string> path_parts(const fs::path& path) {
    std::vector<std::string> parts;
    for (const auto& p : path) {
        parts.push_back(p.string());
    }
    return parts;
}

struct PendingFolderMode {
    std::vector<std::string> parts;
    mode_t mode;
};

// Resolves target from the folder `position` (parts below root) the way the
// system would, following links on disk. Empty when it leaves root. Missing
// parts are taken as written.
std::optional<std::vector<std::string>> resolve_inside(const fs::path& root,
                                                       std::vector<std::string> position,
                                                       const std::vector<std::string>& target, int& hops) {
    // For a link bin/app to "../lib/app", position starts as {bin}, becomes {} at "..", then {lib}
    // and {lib, app}, which is inside. With "../../x" the second ".." finds position empty, and
    // the target is refused.
    for (const std::string& part : target) {
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (position.empty()) {
                return std::nullopt;
            }
            // Dropping the last part is right because links are replaced by what they resolve to,
            // so ".." is taken from the real folder, as the system does.
            position.pop_back();
            continue;
        }
        position.push_back(part);
        fs::path here = root;
        for (const auto& p : position) {
            here /= p;
        }
        std::error_code ec;
        // A missing part has another type than symlink, so it stays in position as written.
        if (fs::symlink_status(here, ec).type() != fs::file_type::symlink) {
            continue;
        }
        // hops is shared with the nested calls, so a chain of links cannot start the count afresh.
        if (++hops > max_link_hops) {
            return std::nullopt;
        }
        fs::path link = fs::read_symlink(here, ec);
        if (ec || link.is_absolute()) {
            return std::nullopt;
        }
        // A link's target counts from the folder that holds the link, so the link's own name goes
        // first.
        position.pop_back();
        auto resolved = resolve_inside(root, position, path_parts(link), hops);
        if (!resolved) {
            return std::nullopt;
        }
        position = std::move(*resolved);
    }
    return position;
}

std::string join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) {
        out += out.empty() ? p : "/" + p;
    }
    return out;
}

// Reads the entries with libarchive and makes each one itself, relative to the
// staging folder's descriptor, so every entry passes our own checks.
class Unpacker {
  public:
    // Owns neither the archive, the source nor the descriptor; they must outlive it, and source
    // must be the one the archive reads from.
    Unpacker(struct archive* archive, TarSource& source, const fs::path& dest, int root)
        : archive_(archive), source_(source), dest_(dest), root_(root) {}

    Result<void> run() {
        for (;;) {
            // The entry belongs to the archive and is reused for the next header, so its strings
            // are good only until then.
            struct archive_entry* entry = nullptr;
            int rc = archive_read_next_header(archive_, &entry);
            if (rc == ARCHIVE_EOF) {
                break;
            }
            // A warning (a name not in the locale's charset) still gives the entry.
            if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) {
                return read_error(archive_, source_, rc);
            }
            auto handled = handle(entry);
            if (!handled.ok()) {
                return handled;
            }
        }
        // Checked last because a target, or another link on the way to it, may come later in the
        // archive. Until then open_folder keeps writes from passing through links. A link that a
        // later entry replaced is still checked.
        for (const auto& link : links_) {
            int hops = 0;
            // parts holds at least the link's name, since parent_of refuses an empty list.
            std::vector<std::string> parent(link.parts.begin(), link.parts.end() - 1);
            if (!resolve_inside(dest_, parent, link.target, hops)) {
                return fail("Update package: refusing link \"" + join(link.parts) +
                            "\": it leads outside the package");
            }
        }
        // Set last, as a mode such as 0555 would stop files from being created inside. Going
        // backwards, a folder listed after its parent gets its mode while the parent can still be
        // entered.
        for (auto it = folder_modes_.rbegin(); it != folder_modes_.rend(); ++it) {
            auto folder = open_folder(root_, it->parts, it->parts.size(), false);
            if (!folder.ok() || ::fchmod(folder.value().get(), it->mode) != 0) {
                return fail("Update package: cannot set the mode of folder \"" + join(it->parts) + "\"");
            }
        }
        return ok();
    }

  private:
    struct Link {
        std::vector<std::string> parts;
        std::vector<std::string> target;
    };

    Result<void> handle(struct archive_entry* entry) {
        // A missing name becomes an empty one, which split_entry_path refuses.
        const char* raw_name = archive_entry_pathname(entry);
        std::string name = raw_name != nullptr ? raw_name : "";
        auto parts = split_entry_path(name);
        if (!parts.ok()) {
            return fail("Update package: refusing entry \"" + name + "\": " + parts.error());
        }
        // Set-id and sticky bits are never carried over.
        auto mode = static_cast<mode_t>(archive_entry_perm(entry) & 0777);
        Result<void> made = ok();
        // A hard link is known by its target and not by its file type, so this test comes before
        // the switch.
        if (const char* hard_target = archive_entry_hardlink(entry); hard_target != nullptr) {
            made = make_hardlink(parts.value(), hard_target);
        } else {
            switch (archive_entry_filetype(entry)) {
            case AE_IFREG:
                // Sparse files are not part of a package.
                if (archive_entry_sparse_count(entry) > 0) {
                    made = fail("unsupported entry type");
                    break;
                }
                // Returns directly because write_file words its own errors: a full disk or a
                // damaged stream is not a refused entry.
                return write_file(name, parts.value(), mode);
            case AE_IFDIR:
                made = make_folder(parts.value(), mode);
                break;
            case AE_IFLNK: {
                const char* target = archive_entry_symlink(entry);
                made = make_symlink(parts.value(), target != nullptr ? target : "");
                break;
            }
            default:
                // Devices, pipes and sockets end here.
                made = fail("unsupported entry type");
                break;
            }
        }
        if (!made.ok()) {
            return fail("Update package: refusing entry \"" + name + "\": " + made.error());
        }
        return ok();
    }

    Result<void> make_folder(const std::vector<std::string>& parts, mode_t mode) {
        // An entry for "./" is accepted, but its mode is not used; the caller sets the mode of the
        // destination.
        if (parts.empty()) {
            return ok();
        }
        auto folder = open_folder(root_, parts, parts.size(), true);
        if (!folder.ok()) {
            return folder.err();
        }
        folder_modes_.push_back({parts, mode});
        return ok();
    }

    // Also creates parents the archive never listed. Refusing an empty list keeps size() - 1 from
    // wrapping and lets callers use parts.back().
    Result<UniqueFd> parent_of(const std::vector<std::string>& parts) {
        if (parts.empty()) {
            return fail("a name that is the package folder itself");
        }
        return open_folder(root_, parts, parts.size() - 1, true);
    }

    Result<UniqueFd> create_file(const std::vector<std::string>& parts) {
        auto parent = parent_of(parts);
        if (!parent.ok()) {
            return parent.err();
        }
        const std::string& leaf = parts.back();
        auto removed = remove_existing(parent.value().get(), leaf);
        if (!removed.ok()) {
            return removed.err();
        }
        // O_EXCL makes this fail rather than open something already under the name. The file stays
        // private to its owner until write_file sets the final mode.
        UniqueFd out(::openat(parent.value().get(), leaf.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0) {
            return fail("cannot create the file: " + errno_text());
        }
        return out;
    }

    Result<void> write_file(const std::string& name, const std::vector<std::string>& parts, mode_t mode) {
        auto out = create_file(parts);
        if (!out.ok()) {
            return fail("Update package: refusing entry \"" + name + "\": " + out.error());
        }
        for (;;) {
            // Returns 0 at the end of the entry, so an empty file leaves on the first turn. Any
            // negative code ends the unpack, warnings included, unlike in run().
            la_ssize_t n = archive_read_data(archive_, buf_.data(), buf_.size());
            if (n == 0) {
                break;
            }
            if (n < 0) {
                return read_error(archive_, source_, static_cast<int>(n));
            }
            auto written = write_all(
                out.value().get(), std::span<const unsigned char>(buf_.data(), static_cast<std::size_t>(n)));
            if (!written.ok()) {
                return fail("Update package: cannot write \"" + name + "\": " + written.error());
            }
        }
        // fchmod is not subject to the umask, so 0755 in the archive is 0755 on disk. The
        // descriptor is already open, so a read-only mode does no harm to the writing.
        if (::fchmod(out.value().get(), mode) != 0) {
            return fail("Update package: cannot set the mode of \"" + name + "\": " + errno_text());
        }
        return ok();
    }

    Result<void> make_symlink(const std::vector<std::string>& parts, const std::string& target) {
        if (target.empty()) {
            return fail("a link without a target");
        }
        if (target.front() == '/') {
            return fail("a link to an absolute path");
        }
        auto parent = parent_of(parts);
        if (!parent.ok()) {
            return parent.err();
        }
        auto removed = remove_existing(parent.value().get(), parts.back());
        if (!removed.ok()) {
            return removed;
        }
        if (::symlinkat(target.c_str(), parent.value().get(), parts.back().c_str()) != 0) {
            return fail("cannot create the link: " + errno_text());
        }
        // The link is on disk unchecked at this point; run() resolves the recorded target at the
        // end.
        links_.push_back({parts, path_parts(target)});
        return ok();
    }

    Result<void> make_hardlink(const std::vector<std::string>& parts, const std::string& target) {
        // A hard link names its target from the package root, not from the link's folder: "bin/b"
        // links to "bin/a", not to "a".
        auto target_parts = split_entry_path(target);
        if (!target_parts.ok()) {
            return fail("a hard link to " + target_parts.error());
        }
        if (target_parts.value().empty()) {
            return fail("a hard link to the package folder");
        }
        // Nothing is created here: the target must have been unpacked by an earlier entry.
        auto target_parent = open_folder(root_, target_parts.value(), target_parts.value().size() - 1, false);
        if (!target_parent.ok()) {
            return fail("a hard link to a missing file");
        }
        struct stat st {};
        const std::string& target_leaf = target_parts.value().back();
        // Does not follow links, so a hard link to a symbolic link is refused as well.
        if (::fstatat(target_parent.value().get(), target_leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode)) {
            return fail("a hard link to something other than an earlier file");
        }
        auto parent = parent_of(parts);
        if (!parent.ok()) {
            return parent.err();
        }
        // A link to itself has to stop here, since the removal below would delete the only copy.
        // The cleaned parts are compared, so "./a" and "a" match.
        if (parts == target_parts.value()) {
            return ok();
        }
        auto removed = remove_existing(parent.value().get(), parts.back());
        if (!removed.ok()) {
            return removed;
        }
        if (::linkat(target_parent.value().get(), target_leaf.c_str(), parent.value().get(),
                     parts.back().c_str(), 0) != 0) {
            return fail("cannot create the hard link: " + errno_text());
        }
        return ok();
    }

    struct archive* archive_;
    const TarSource& source_;
    // Used only to resolve links by path; entries are created through root_.
    fs::path dest_;
    int root_;
    std::vector<unsigned char> buf_ = std::vector<unsigned char>(1 << 16);
    std::vector<Link> links_;
    std::vector<PendingFolderMode> folder_modes_;
};

} // namespace

Result<void> unpack_tar_gz(const fs::path& archive, const fs::path& dest) {
    GzStream stream(archive);
    if (!stream.opened()) {
        return fail("Update package: cannot open " + archive.string());
    }
    // A destination that is itself a link is refused.
    UniqueFd root(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.get() < 0) {
        return fail("Update package: cannot open the staging folder " + dest.string() + ": " + errno_text());
    }
    // Declared before the reader, which must go first.
    TarSource source(stream);
    // No decompression filter is enabled, as the source already hands over plain tar.
    ArchivePtr reader(archive_read_new());
    // Only tar (ustar, pax and GNU) is read; naming the format skips guessing it.
    if (!reader || archive_read_support_format_tar(reader.get()) != ARCHIVE_OK ||
        archive_read_set_format(reader.get(), ARCHIVE_FORMAT_TAR) != ARCHIVE_OK) {
        return fail("Update package: cannot set up the archive reader");
    }
    // Opening may already read from the source, so a broken gzip stream can show up here.
    int opened = archive_read_open(reader.get(), &source, nullptr, read_tar_source, nullptr);
    if (opened != ARCHIVE_OK) {
        return read_error(reader.get(), source, opened);
    }
    Unpacker unpacker(reader.get(), source, dest, root.get());
    return unpacker.run();
}

} // namespace vmq
