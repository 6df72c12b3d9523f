/*
 * Decides which file system entries the save code may touch, and joins manifest paths under a base
 * folder. classify_entry holds the rule; examine_entry feeds it one entry's attributes, and
 * ensure_no_reparse_points applies it from the base downwards. join_manifest_path first refuses
 * unsuitable text, then runs that same check on the disk. The checks describe the moment they run
 * and hold nothing open.
 */
#include "saves/save_paths.h"

#include "common/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace vmq {

// Links are tested first so that they get their own text, and mount points before folders, since a
// mounted folder would otherwise pass as a plain one. The attribute counts only where its mask bit
// says it was reported.
Result<EntryKind> classify_entry(const struct statx& info, bool below_base) {
    const mode_t type = info.stx_mode & S_IFMT;
    if (type == S_IFLNK)
        return fail(std::string(symbolic_link_text));
    // A mount point inside a save folder is the nearest thing Linux has to a
    // junction: another tree that a rename or a removal must not reach into.
    if (below_base && (info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
        (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0)
        return fail(std::string(reparse_point_text));
    if (type == S_IFDIR)
        return EntryKind::folder;
    if (type == S_IFREG)
        return EntryKind::file;
    return fail(std::string(reparse_point_text));
}

Result<EntryKind> examine_entry(int dir_fd, const char* name, bool below_base) {
    struct statx info {};
    if (::statx(dir_fd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &info) != 0)
        return EntryKind::missing;
    return classify_entry(info, below_base);
}

Result<EntryKind> examine_entry(const std::filesystem::path& path, bool below_base) {
    return examine_entry(AT_FDCWD, path.c_str(), below_base);
}

Result<void> ensure_no_reparse_points(const std::filesystem::path& base,
                                      const std::filesystem::path& relative) {
    // The base itself may be a mount point, hence false here and true for the parts below it.
    Result<EntryKind> top = examine_entry(base, false);
    if (!top.ok())
        return top.err();
    if (top.value() == EntryKind::missing)
        return ok();
    std::filesystem::path current = base;
    for (const std::filesystem::path& part : relative) {
        // A trailing '/' yields an empty last part: "a/" gives "a" and "".
        if (part.empty() || part == ".")
            continue;
        current /= part;
        Result<EntryKind> kind = examine_entry(current, true);
        if (!kind.ok())
            return kind.err();
        // Nothing can exist below a missing entry, so the remaining parts need no look.
        if (kind.value() == EntryKind::missing)
            return ok();
    }
    return ok();
}

Result<std::filesystem::path> join_manifest_path(const std::filesystem::path& base,
                                                 std::string_view relative) {
    // Joining an absolute path with operator/ would discard the base altogether, so a leading '/'
    // has to be refused here.
    if (relative.empty() || relative.front() == '/')
        return fail(std::string(unsafe_backup_path_text));
    bool first = true;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos)
            end = relative.size();
        const std::string_view part = relative.substr(start, end - start);
        // Only the first part may not be ".": "./a" is refused while "a/./b" passes.
        if (part == ".." || (first && part == "."))
            return fail(std::string(unsafe_backup_path_text));
        first = false;
        start = end + 1;
    }
    Result<void> checked = ensure_no_reparse_points(base, std::filesystem::path(relative));
    if (!checked.ok())
        return checked.err();
    return base / std::filesystem::path(relative);
}

std::string printable_path(std::string_view bytes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Take the longest valid UTF-8 sequence starting here (at most 4 bytes).
        std::size_t take = 0;
        // Lengths grow from 1, so the first valid one is a single character: for the bytes C3 A9,
        // length 1 fails and length 2 is taken.
        for (std::size_t length = 1; length <= 4 && i + length <= bytes.size(); ++length) {
            if (is_valid_utf8(bytes.substr(i, length))) {
                take = length;
                break;
            }
        }
        if (take == 0) {
            // Unsigned, because a negative char would index outside the digits. Byte E9 gives 14
            // and 9, written as \xE9; only this byte is consumed.
            const auto b = static_cast<unsigned char>(bytes[i]);
            out += "\\x";
            out.push_back(hex[b >> 4]);
            out.push_back(hex[b & 0x0F]);
            ++i;
            continue;
        }
        out.append(bytes.substr(i, take));
        i += take;
    }
    return out;
}

} // namespace vmq
