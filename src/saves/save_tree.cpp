/*
 * Lists the files of a folder tree while applying the link rule to every entry, and removes trees
 * that pass it. walk recurses through open folder descriptors, and walk_tree starts it at the
 * root. collect_save_files adds the UTF-8 demand and a fixed order; check_tree keeps only the
 * verdict, which remove_tree_checked needs before it deletes.
 */
#include "saves/save_tree.h"

#include "common/file_system.h"
#include "common/os_error.h"
#include "common/utf8.h"
#include "saves/file_io.h"
#include "saves/save_paths.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vmq {
namespace {

// Appends the relative path of every file under the open folder `folder`, whose own
// relative path is `prefix` ("" for the root, else ending in '/').
Result<void> walk(UniqueFd folder, const std::string& prefix, std::vector<std::string>& files) {
    Result<std::vector<std::string>> names = folder_entries_at(folder.get());
    if (!names.ok())
        return names.err();
    const int dir_fd = folder.get();
    std::vector<std::string> sub_folders;
    for (const std::string& name : names.value()) {
        struct statx info {};
        // An entry that cannot be read fails the walk here, whereas examine_entry would call it
        // missing and a file could drop out of the list unnoticed.
        if (::statx(dir_fd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &info) != 0)
            return fail(os_error_text(errno));
        Result<EntryKind> kind = classify_entry(info, true);
        if (!kind.ok())
            return kind.err();
        if (kind.value() == EntryKind::folder)
            sub_folders.push_back(name);
        else
            files.push_back(prefix + name);
    }
    // Sub-folders wait until all names of this folder have been classified. Each level keeps its
    // descriptor open during the recursion, so a tree uses one per level of depth.
    for (const std::string& name : sub_folders) {
        // Opened relative to the parent's descriptor, and O_NOFOLLOW makes the open fail if the
        // name has become a link since it was classified.
        UniqueFd child(::openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child)
            return fail(errno == ELOOP ? std::string(symbolic_link_text) : os_error_text(errno));
        Result<void> walked = walk(std::move(child), prefix + name + "/", files);
        if (!walked.ok())
            return walked;
    }
    return ok();
}

Result<std::vector<std::string>> walk_tree(const std::filesystem::path& root) {
    Result<EntryKind> top = examine_entry(root, false);
    if (!top.ok())
        return top.err();
    // A missing root passes the check above and fails here; so does a plain file, because of
    // O_DIRECTORY.
    UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder)
        return fail(errno == ELOOP ? std::string(symbolic_link_text) : os_error_text(errno));
    std::vector<std::string> files;
    Result<void> walked = walk(std::move(folder), "", files);
    if (!walked.ok())
        return walked.err();
    return files;
}

} // namespace

Result<std::vector<std::string>> collect_save_files(const std::filesystem::path& root) {
    Result<std::vector<std::string>> files = walk_tree(root);
    if (!files.ok())
        return files;
    for (const std::string& file : files.value()) {
        if (!is_valid_utf8(file))
            return fail("A save file's name is not valid UTF-8, so it cannot be backed up: " +
                        printable_path((root / file).native()) + ". Rename it and retry.");
    }
    // The walk lists a folder's files before its sub-folders, in the order the names were read:
    // "b", then "a/x". Sorting gives "a/x", "b" whatever that order was.
    std::sort(files->begin(), files->end());
    return files;
}

Result<void> check_tree(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return ok();
    // A name that is not UTF-8 is no reason to keep a tree that is to go.
    Result<std::vector<std::string>> checked = walk_tree(path);
    if (!checked.ok())
        return checked.err();
    return ok();
}

Result<void> remove_tree_checked(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return ok();
    // The whole tree is walked before the first removal, so a refused entry deep inside cannot
    // leave it half deleted. A failure of remove_all itself can still leave part of the tree
    // behind.
    if (Result<void> checked = check_tree(path); !checked.ok())
        return checked;
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    if (ec)
        return fail(os_error_text(ec));
    return ok();
}

} // namespace vmq
