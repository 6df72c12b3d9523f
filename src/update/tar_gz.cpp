#include "update/tar_gz.h"

#include "common/file_io.h"
#include "common/os_error.h"
#include "common/unique_fd.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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

constexpr std::size_t block_size = 512;
// Pax records and GNU long names are held in memory; real ones are tiny.
constexpr std::uint64_t max_meta_size = 1 << 20;
constexpr int max_link_hops = 40;

std::string errno_text() {
    return os_error_text(errno);
}

// Streams the decompressed bytes of a gzip file (several members allowed).
class GzStream {
  public:
    explicit GzStream(const fs::path& path) : file_(std::fopen(path.c_str(), "rb")) {
        zs_.zalloc = Z_NULL;
        zs_.zfree = Z_NULL;
        zs_.opaque = Z_NULL;
        inited_ = file_ != nullptr && inflateInit2(&zs_, 15 + 16) == Z_OK;
    }
    GzStream(const GzStream&) = delete;
    GzStream& operator=(const GzStream&) = delete;
    ~GzStream() {
        if (inited_) {
            inflateEnd(&zs_);
        }
        if (file_ != nullptr) {
            std::fclose(file_);
        }
    }

    bool opened() const { return inited_; }

    // Fills buf completely, or reports why it cannot. n == 0 at a clean end of
    // stream is reported through `at_end`.
    Result<void> read_exact(unsigned char* buf, std::size_t n, bool* at_end = nullptr) {
        std::size_t got = 0;
        while (got < n) {
            if (finished_) {
                if (got == 0 && at_end != nullptr) {
                    *at_end = true;
                    return ok();
                }
                return fail("the archive ends in the middle of an entry");
            }
            if (zs_.avail_in == 0) {
                std::size_t r = std::fread(in_.data(), 1, in_.size(), file_);
                if (r == 0) {
                    if (std::ferror(file_)) {
                        return fail("cannot read the archive");
                    }
                    return fail("the compressed stream is truncated");
                }
                zs_.next_in = in_.data();
                zs_.avail_in = static_cast<uInt>(r);
            }
            zs_.next_out = buf + got;
            zs_.avail_out = static_cast<uInt>(n - got);
            int rc = inflate(&zs_, Z_NO_FLUSH);
            got = n - zs_.avail_out;
            if (rc == Z_STREAM_END) {
                if (!more_input()) {
                    finished_ = true;
                    continue;
                }
                inflateReset(&zs_);
                continue;
            }
            if (rc != Z_OK && rc != Z_BUF_ERROR) {
                return fail("the compressed stream is damaged");
            }
        }
        if (at_end != nullptr) {
            *at_end = false;
        }
        return ok();
    }

  private:
    // Another gzip member follows when any input is left.
    bool more_input() {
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

std::string field_text(const unsigned char* p, std::size_t n) {
    std::size_t len = 0;
    while (len < n && p[len] != 0) {
        ++len;
    }
    return std::string(reinterpret_cast<const char*>(p), len);
}

// Octal with optional spaces and NULs, or GNU base-256 when the top bit is set.
Result<std::uint64_t> numeric_field(const unsigned char* p, std::size_t n) {
    if ((p[0] & 0x80) != 0) {
        if ((p[0] & 0x40) != 0) {
            return fail("a negative number field");
        }
        std::uint64_t value = p[0] & 0x3F;
        for (std::size_t i = 1; i < n; ++i) {
            if (value >> 56 != 0) {
                return fail("a number field out of range");
            }
            value = (value << 8) | p[i];
        }
        return value;
    }
    std::size_t i = 0;
    while (i < n && p[i] == ' ') {
        ++i;
    }
    std::uint64_t value = 0;
    for (; i < n && p[i] >= '0' && p[i] <= '7'; ++i) {
        if (value >> 61 != 0) {
            return fail("a number field out of range");
        }
        value = value * 8 + static_cast<std::uint64_t>(p[i] - '0');
    }
    for (; i < n; ++i) {
        if (p[i] != ' ' && p[i] != 0) {
            return fail("a malformed number field");
        }
    }
    return value;
}

bool checksum_matches(const unsigned char* h) {
    auto stored = numeric_field(h + 148, 8);
    if (!stored.ok()) {
        return false;
    }
    std::uint64_t unsigned_sum = 0;
    std::int64_t signed_sum = 0;
    for (std::size_t i = 0; i < block_size; ++i) {
        unsigned char c = (i >= 148 && i < 156) ? ' ' : h[i];
        unsigned_sum += c;
        signed_sum += static_cast<signed char>(c);
    }
    return stored.value() == unsigned_sum || static_cast<std::int64_t>(stored.value()) == signed_sum;
}

// The parts of an archive path below the destination; "." parts and empty parts
// are dropped, absolute names and ".." parts refused.
Result<std::vector<std::string>> split_entry_path(const std::string& name) {
    if (name.empty()) {
        return fail("an empty name");
    }
    if (name.front() == '/') {
        return fail("an absolute name");
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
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
    UniqueFd current(::dup(root));
    if (current.get() < 0) {
        return fail("cannot open the staging folder: " + errno_text());
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (create && ::mkdirat(current.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
            return fail("cannot create folder \"" + parts[i] + "\": " + errno_text());
        }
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
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return ok();
    }
    if (S_ISDIR(st.st_mode)) {
        return fail("an entry that would replace a folder");
    }
    if (::unlinkat(parent, name.c_str(), 0) != 0) {
        return fail("cannot replace an earlier entry: " + errno_text());
    }
    return ok();
}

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
    for (const std::string& part : target) {
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (position.empty()) {
                return std::nullopt;
            }
            position.pop_back();
            continue;
        }
        position.push_back(part);
        fs::path here = root;
        for (const auto& p : position) {
            here /= p;
        }
        std::error_code ec;
        if (fs::symlink_status(here, ec).type() != fs::file_type::symlink) {
            continue;
        }
        if (++hops > max_link_hops) {
            return std::nullopt;
        }
        fs::path link = fs::read_symlink(here, ec);
        if (ec || link.is_absolute()) {
            return std::nullopt;
        }
        position.pop_back();
        auto resolved = resolve_inside(root, position, path_parts(link), hops);
        if (!resolved) {
            return std::nullopt;
        }
        position = std::move(*resolved);
    }
    return position;
}

class Unpacker {
  public:
    Unpacker(GzStream& in, const fs::path& dest, int root) : in_(in), dest_(dest), root_(root) {}

    Result<void> run() {
        std::array<unsigned char, block_size> header{};
        for (;;) {
            bool at_end = false;
            auto r = in_.read_exact(header.data(), header.size(), &at_end);
            if (!r.ok()) {
                return r;
            }
            if (at_end || std::all_of(header.begin(), header.end(), [](unsigned char c) { return c == 0; })) {
                break;
            }
            auto entry = handle(header.data());
            if (!entry.ok()) {
                return entry;
            }
        }
        for (const auto& link : links_) {
            int hops = 0;
            std::vector<std::string> parent(link.parts.begin(), link.parts.end() - 1);
            if (!resolve_inside(dest_, parent, link.target, hops)) {
                return fail("Update package: refusing link \"" + join(link.parts) +
                            "\": it leads outside the package");
            }
        }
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

    static std::string join(const std::vector<std::string>& parts) {
        std::string out;
        for (const auto& p : parts) {
            out += out.empty() ? p : "/" + p;
        }
        return out;
    }

    Result<std::string> read_meta(std::uint64_t size) {
        if (size > max_meta_size) {
            return fail("Update package: an extended header is too large");
        }
        std::string data(size, '\0');
        auto r = read_payload(reinterpret_cast<unsigned char*>(data.data()), size);
        if (!r.ok()) {
            return r.err();
        }
        return data;
    }

    // Reads size bytes and skips the padding up to the next block.
    Result<void> read_payload(unsigned char* out, std::uint64_t size) {
        auto r = in_.read_exact(out, size);
        if (!r.ok()) {
            return fail("Update package: " + r.error());
        }
        return skip_padding(size);
    }

    Result<void> skip_padding(std::uint64_t size) {
        std::size_t pad = (block_size - size % block_size) % block_size;
        std::array<unsigned char, block_size> scratch{};
        auto r = in_.read_exact(scratch.data(), pad);
        if (!r.ok()) {
            return fail("Update package: " + r.error());
        }
        return ok();
    }

    void apply_pax(const std::string& records) {
        std::size_t pos = 0;
        while (pos < records.size()) {
            std::size_t space = records.find(' ', pos);
            if (space == std::string::npos) {
                return;
            }
            std::uint64_t len = 0;
            for (std::size_t i = pos; i < space; ++i) {
                if (records[i] < '0' || records[i] > '9' || len > records.size()) {
                    return;
                }
                len = len * 10 + static_cast<std::uint64_t>(records[i] - '0');
            }
            if (len <= space - pos || pos + len > records.size() || records[pos + len - 1] != '\n') {
                return;
            }
            std::string record = records.substr(space + 1, pos + len - space - 2);
            std::size_t eq = record.find('=');
            if (eq != std::string::npos) {
                std::string key = record.substr(0, eq);
                std::string value = record.substr(eq + 1);
                if (key == "path") {
                    pax_path_ = value;
                } else if (key == "linkpath") {
                    pax_link_ = value;
                } else if (key == "size") {
                    pax_size_ = value;
                }
            }
            pos += len;
        }
    }

    Result<void> handle(const unsigned char* h) {
        if (!checksum_matches(h)) {
            return fail("Update package: a header with a wrong checksum");
        }
        auto size_field = numeric_field(h + 124, 12);
        auto mode_field = numeric_field(h + 100, 8);
        if (!size_field.ok() || !mode_field.ok()) {
            return fail("Update package: a header with " +
                        (size_field.ok() ? mode_field.error() : size_field.error()));
        }
        std::uint64_t size = size_field.value();
        char type = static_cast<char>(h[156]);

        if (type == 'x' || type == 'g' || type == 'L' || type == 'K') {
            auto meta = read_meta(size);
            if (!meta.ok()) {
                return meta.err();
            }
            if (type == 'x') {
                apply_pax(meta.value());
            } else if (type == 'L') {
                long_name_ = field_text(reinterpret_cast<const unsigned char*>(meta.value().data()),
                                        meta.value().size());
            } else if (type == 'K') {
                long_link_ = field_text(reinterpret_cast<const unsigned char*>(meta.value().data()),
                                        meta.value().size());
            }
            return ok();
        }

        std::string name = field_text(h, 100);
        bool ustar = std::memcmp(h + 257, "ustar\0", 6) == 0;
        std::string prefix = ustar ? field_text(h + 345, 155) : "";
        if (!prefix.empty()) {
            name = prefix + "/" + name;
        }
        std::string link_name = field_text(h + 157, 100);
        if (!long_name_.empty()) {
            name = std::exchange(long_name_, "");
        }
        if (!long_link_.empty()) {
            link_name = std::exchange(long_link_, "");
        }
        if (pax_path_) {
            name = *std::exchange(pax_path_, std::nullopt);
        }
        if (pax_link_) {
            link_name = *std::exchange(pax_link_, std::nullopt);
        }
        if (pax_size_) {
            std::string text = *std::exchange(pax_size_, std::nullopt);
            std::uint64_t value = 0;
            for (char c : text) {
                if (c < '0' || c > '9' || value > (UINT64_MAX - 9) / 10) {
                    return fail("Update package: entry \"" + name + "\" has a malformed size");
                }
                value = value * 10 + static_cast<std::uint64_t>(c - '0');
            }
            size = value;
        }

        auto parts = split_entry_path(name);
        if (!parts.ok()) {
            return fail("Update package: refusing entry \"" + name + "\": " + parts.error());
        }
        auto mode = static_cast<mode_t>(mode_field.value() & 0777);
        Result<void> r = ok();
        switch (type) {
        case '0':
        case '\0':
        case '7':
            r = write_file(parts.value(), mode, size);
            break;
        case '5':
            r = make_folder(parts.value(), mode);
            if (r.ok()) {
                r = skip_payload(size);
            }
            break;
        case '2':
            r = make_symlink(parts.value(), link_name);
            if (r.ok()) {
                r = skip_payload(size);
            }
            break;
        case '1':
            r = make_hardlink(parts.value(), link_name);
            if (r.ok()) {
                r = skip_payload(size);
            }
            break;
        default:
            return fail("Update package: refusing entry \"" + name + "\": unsupported entry type");
        }
        if (!r.ok()) {
            return fail("Update package: refusing entry \"" + name + "\": " + r.error());
        }
        return ok();
    }

    Result<void> skip_payload(std::uint64_t size) {
        std::array<unsigned char, block_size> scratch{};
        std::uint64_t blocks = (size + block_size - 1) / block_size;
        for (std::uint64_t i = 0; i < blocks; ++i) {
            auto r = in_.read_exact(scratch.data(), scratch.size());
            if (!r.ok()) {
                return r;
            }
        }
        return ok();
    }

    Result<void> make_folder(const std::vector<std::string>& parts, mode_t mode) {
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

    Result<UniqueFd> parent_of(const std::vector<std::string>& parts) {
        if (parts.empty()) {
            return fail("a name that is the package folder itself");
        }
        return open_folder(root_, parts, parts.size() - 1, true);
    }

    Result<void> write_file(const std::vector<std::string>& parts, mode_t mode, std::uint64_t size) {
        auto parent = parent_of(parts);
        if (!parent.ok()) {
            return parent.err();
        }
        const std::string& leaf = parts.back();
        auto removed = remove_existing(parent.value().get(), leaf);
        if (!removed.ok()) {
            return removed;
        }
        UniqueFd out(::openat(parent.value().get(), leaf.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.get() < 0) {
            return fail("cannot create the file: " + errno_text());
        }
        std::vector<unsigned char> buf(1 << 16);
        std::uint64_t left = size;
        while (left > 0) {
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buf.size()));
            auto r = in_.read_exact(buf.data(), n);
            if (!r.ok()) {
                return r;
            }
            Result<void> written = write_all(out.get(), std::span<const unsigned char>(buf.data(), n));
            if (!written.ok()) {
                return fail("cannot write the file: " + written.error());
            }
            left -= n;
        }
        if (::fchmod(out.get(), mode) != 0) {
            return fail("cannot set the file's mode: " + errno_text());
        }
        auto pad = skip_padding(size);
        if (!pad.ok()) {
            return pad;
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
        links_.push_back({parts, path_parts(target)});
        return ok();
    }

    Result<void> make_hardlink(const std::vector<std::string>& parts, const std::string& target) {
        auto target_parts = split_entry_path(target);
        if (!target_parts.ok()) {
            return fail("a hard link to " + target_parts.error());
        }
        if (target_parts.value().empty()) {
            return fail("a hard link to the package folder");
        }
        auto target_parent = open_folder(root_, target_parts.value(), target_parts.value().size() - 1, false);
        if (!target_parent.ok()) {
            return fail("a hard link to a missing file");
        }
        struct stat st {};
        const std::string& target_leaf = target_parts.value().back();
        if (::fstatat(target_parent.value().get(), target_leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode)) {
            return fail("a hard link to something other than an earlier file");
        }
        auto parent = parent_of(parts);
        if (!parent.ok()) {
            return parent.err();
        }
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

    GzStream& in_;
    fs::path dest_;
    int root_;
    std::string long_name_;
    std::string long_link_;
    std::optional<std::string> pax_path_;
    std::optional<std::string> pax_link_;
    std::optional<std::string> pax_size_;
    std::vector<Link> links_;
    std::vector<PendingFolderMode> folder_modes_;
};

} // namespace

Result<void> unpack_tar_gz(const fs::path& archive, const fs::path& dest) {
    GzStream in(archive);
    if (!in.opened()) {
        return fail("Update package: cannot open " + archive.string());
    }
    UniqueFd root(::open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (root.get() < 0) {
        return fail("Update package: cannot open the staging folder " + dest.string() + ": " + errno_text());
    }
    Unpacker unpacker(in, dest, root.get());
    return unpacker.run();
}

} // namespace vmq
