/*
 * Checks a game's save folders against the link rule, the backup store and each other, and
 * resolves them to canonical paths. validate_save_roots does this for folders in any spelling.
 * approved_save_roots repeats it for stored ones and also demands that resolving changes nothing.
 * check_swappable_root separately asks whether a folder could be renamed within its parent. Apart
 * from creating the store folder, these checks write nothing.
 */
#include "saves/save_roots.h"

#include "common/file_system.h"
#include "common/os_error.h"
#include "common/utf8.h"
#include "saves/save_paths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace vmq {
namespace {

Result<std::filesystem::path> real_path(const std::filesystem::path& path) {
    // With a null buffer realpath allocates the result itself, so it has to be released with free.
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved)
        return fail(os_error_text(errno));
    return std::filesystem::path(resolved.get());
}

// Whether `outer`'s components are a prefix of `inner`'s (equal paths included).
bool within(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    // Whole components are compared, not text: "/g/saves2" is not within "/g/saves", but
    // "/g/saves/slot1" is.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (i == inner.end() || *i != *o)
            return false;
    }
    return true;
}

bool overlap(const std::filesystem::path& a, const std::filesystem::path& b) {
    return within(a, b) || within(b, a);
}

// The path without "." parts, repeated or trailing separators.
std::filesystem::path lexical_form(const std::string& text) {
    // "/g/./saves/" normalizes to "/g/saves/", which has no file name, so its parent "/g/saves" is
    // taken. "/" has no relative part and stays as it is.
    std::filesystem::path path = std::filesystem::path(text).lexically_normal();
    if (!path.has_filename() && path.has_relative_path())
        path = path.parent_path();
    return path;
}

} // namespace

Result<std::vector<std::string>> validate_save_roots(const std::filesystem::path& store,
                                                     const std::vector<std::string>& roots) {
    // The store has to exist before real_path can resolve it, and the overlap test needs its
    // canonical form.
    if (Result<void> made = make_folders(store); !made.ok())
        return made.err();
    Result<void> checked = ensure_no_reparse_points(store);
    if (!checked.ok())
        return checked.err();
    Result<std::filesystem::path> store_path = real_path(store);
    if (!store_path.ok())
        return store_path.err();

    std::vector<std::filesystem::path> accepted;
    std::vector<std::string> texts;
    for (const std::string& root : roots) {
        // Only the root itself is examined, before resolving, because real_path would follow a
        // link and hide it. A missing root passes here and fails in real_path.
        checked = ensure_no_reparse_points(root);
        if (!checked.ok())
            return checked.err();
        Result<std::filesystem::path> path = real_path(root);
        if (!path.ok())
            return path.err();
        struct stat info {};
        if (::stat(path->c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || !path->has_relative_path())
            return fail(std::string(choose_save_folder_text));
        if (!is_valid_utf8(path->native()))
            return fail("A save folder's path is not valid UTF-8, so it cannot be stored: " +
                        printable_path(path->native()) + ". Choose another folder.");
        // Both sides are canonical by now, so two spellings of one folder cannot slip past the
        // comparison.
        if (overlap(path.value(), store_path.value()))
            return fail(std::string(overlap_text));
        for (const std::filesystem::path& earlier : accepted) {
            if (overlap(path.value(), earlier))
                return fail(std::string(overlap_text));
        }
        texts.push_back(path->native());
        accepted.push_back(std::move(path).value());
    }
    return texts;
}

Result<std::vector<std::string>> approved_save_roots(const std::filesystem::path& store,
                                                     const std::vector<std::string>& roots) {
    Result<std::vector<std::string>> canonical_roots = validate_save_roots(store, roots);
    if (!canonical_roots.ok())
        return canonical_roots;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        // The result has one entry per root in the same order, so the index pairs them. Only the
        // spelling is normalized: "/g/saves/" still matches "/g/saves", while a path led elsewhere
        // by a link does not.
        if (lexical_form(roots[i]) != std::filesystem::path(canonical_roots->at(i)))
            return fail(std::string(symbolic_link_text));
    }
    return canonical_roots;
}

Result<void> check_swappable_root(const std::string& root) {
    const std::filesystem::path path(root);
    struct statx info {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &info) != 0)
        return fail(os_error_text(errno));
    if ((info.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
        (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0)
        return fail("This save folder is a mount point, so a restore could not replace it: " +
                    printable_path(root) + ". Choose a folder inside it.");
    const std::filesystem::path parent = path.parent_path();
    struct statx above {};
    // Links are followed here, unlike for the folder itself, as the device of the real parent is
    // what counts.
    if (::statx(AT_FDCWD, parent.c_str(), AT_NO_AUTOMOUNT, STATX_TYPE, &above) != 0)
        return fail(os_error_text(errno));
    // A rename cannot cross devices, and a subvolume can differ from its parent without being a
    // mount point.
    if (above.stx_dev_major != info.stx_dev_major || above.stx_dev_minor != info.stx_dev_minor)
        return fail("This save folder is on another device than the folder that holds it, so a restore "
                    "could not replace it: " +
                    printable_path(root) + ". Choose a folder inside it.");
    // Renaming entries needs write and search permission on the parent. AT_EACCESS tests the
    // effective user, as the rename itself would.
    if (::faccessat(AT_FDCWD, parent.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return fail("The folder that holds this save folder is not writable, so a restore could not "
                    "replace it: " +
                    printable_path(parent.native()) + ".");
    return ok();
}

} // namespace vmq
