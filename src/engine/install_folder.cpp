/*
 * Keeps the launcher's own names apart from a game's files and does the file work in and below an
 * install folder. The name functions judge or build text without touching the disk. The file work
 * below a folder mostly goes through open descriptors: LinkFreePath::open and entry_below go down
 * one level at a time with open_level, each level opened relative to the one above. A staged file
 * is created or resumed in StagingFolder under a hashed name, and publish then renames it to its
 * place in the install folder.
 */
#include "engine/install_folder.h"

#include "common/file_io.h"
#include "common/file_system.h"
#include "common/link_free.h"
#include "common/os_error.h"
#include "common/sha256.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vmq {
namespace {

constexpr std::string_view kLauncherPrefix = ".vmq-";
// This begins with the launcher prefix too, but in a removal name it stands after the folder's
// name, so is_launcher_name needs a test of its own for it.
constexpr std::string_view kRemovingSuffix = ".vmq-removing";
// Of the name's SHA-256 in hex: 128 bits, so two names of one folder never meet.
constexpr std::size_t kShortDigits = 32;
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::string_view kRestorePrefix = ".vmq-restore-";

// For "games/doom/" filename() is empty and parent_path() gives "games/doom". Callers that take
// the last name or its parent folder need this form, or they would work one level off.
std::filesystem::path without_trailing_separator(const std::filesystem::path& path) {
    return path.filename().empty() && path.has_parent_path() ? path.parent_path() : path;
}

} // namespace

std::string temporary_name(std::string_view name) {
    return std::string(name) + std::string(kTemporarySuffix);
}

bool is_launcher_name(std::string_view name) {
    if (name.starts_with(kLauncherPrefix))
        return true;
    // ".doom.vmq-removing" matches, while "doom.vmq-removing" does not, for want of the leading
    // dot.
    return name.size() > kRemovingSuffix.size() && name.front() == '.' && name.ends_with(kRemovingSuffix);
}

// Takes the name apart from both ends: the prefix and the digits go from the front, the suffix
// from the back, and what is left must be empty or a dot and a number.
bool is_short_staging_name(std::string_view name) {
    if (!name.starts_with(kLauncherPrefix))
        return false;
    name.remove_prefix(kLauncherPrefix.size());
    if (name.size() < kShortDigits)
        return false;
    for (char c : name.substr(0, kShortDigits)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    name.remove_prefix(kShortDigits);
    // The longer suffix is tried first because such a name also ends with ".part". Cutting only
    // that would leave ".delta", which the number test at the end refuses.
    if (name.ends_with(".delta.part"))
        name.remove_suffix(std::string_view(".delta.part").size());
    else if (name.ends_with(".part"))
        name.remove_suffix(std::string_view(".part").size());
    else
        return false;
    if (name.empty())
        return true;
    // ".12" passes here; a lone ".", "12" without its dot and ".1a" do not.
    return name.size() > 1 && name.front() == '.' &&
           name.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

bool names_launcher_file(std::string_view path) {
    while (!path.empty()) {
        // Both separators cut on every platform, so "data\.vmq-x/y" is seen as "data", ".vmq-x"
        // and "y" and the second level matches. A doubled separator gives an empty level, which
        // matches nothing.
        const std::size_t cut = path.find_first_of("/\\");
        const std::string_view level = path.substr(0, cut);
        if (is_launcher_name(level))
            return true;
        path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
    }
    return false;
}

bool names_launcher_record(std::string_view path) {
    while (!path.empty()) {
        const std::size_t cut = path.find_first_of("/\\");
        const std::string_view level = path.substr(0, cut);
        // A level is also the last when only separators follow it: in "x//" the level "x" is last,
        // in "x/y" it is not. Without a separator the search starts at the end of the path and
        // finds nothing, which means last as well.
        const bool last = path.find_first_not_of("/\\", cut == std::string_view::npos ? path.size() : cut) ==
                          std::string_view::npos;
        // The exception holds for the last level alone: a folder with a short staging name still
        // makes the path a launcher's.
        if (is_launcher_name(level) && !(last && is_short_staging_name(level)))
            return true;
        path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
    }
    return false;
}

std::string fitting_name(std::string_view prefix, std::string_view name, std::string_view suffix) {
    std::string whole;
    // NAME_MAX counts bytes, not characters. With 255 of them, a removal name has 1 for the dot
    // and 13 for the suffix, which leaves 241 for the folder's own name.
    if (prefix.size() + name.size() + suffix.size() <= NAME_MAX) {
        whole.append(prefix).append(name).append(suffix);
        return whole;
    }
    // The short form drops the given prefix and hashes only the name, so it has 37 bytes plus the
    // suffix. Since it begins with the launcher prefix, is_launcher_name recognizes it like the
    // long form.
    whole.append(kLauncherPrefix).append(sha256_hex(name).substr(0, kShortDigits)).append(suffix);
    return whole;
}

// "/games/doom/" gives "/games/.doom.vmq-removing". The parent stays the same, so the folder can
// take this name by a rename within one directory.
std::filesystem::path removal_folder(const std::filesystem::path& install_folder) {
    const std::filesystem::path folder = without_trailing_separator(install_folder);
    return folder.parent_path() / fitting_name(".", folder.filename().native(), kRemovingSuffix);
}

bool is_removal_folder(const std::filesystem::path& folder) {
    const std::string name = without_trailing_separator(folder).filename().string();
    // Both the long and the short form from fitting_name begin with a dot and end with the suffix,
    // so one test covers them. Only the text is judged; the folder need not exist.
    return name.size() > kRemovingSuffix.size() && name.starts_with(".") && name.ends_with(kRemovingSuffix);
}

// The id "7" and the suffix "new" give ".vmq-restore-7-new". The launcher prefix at its front
// makes is_launcher_name hold for it too.
std::string restore_work_name(std::string_view restore_id, std::string_view suffix) {
    return std::string(kRestorePrefix) + std::string(restore_id) + "-" + std::string(suffix);
}

bool is_restore_work_name(std::string_view name) {
    return name.starts_with(kRestorePrefix);
}

Result<void> refuse_launcher_names(std::string_view path, PathSource source) {
    if (!names_launcher_file(path))
        return ok();
    const std::string quoted = "\"" + std::string(path) + "\"";
    switch (source) {
    case PathSource::manifest:
        return fail(
            "The site's file list names " + quoted +
            ", a name the launcher keeps for its own files in an install folder; nothing was installed.");
    case PathSource::bundle:
        return fail("The bundle sends " + quoted +
                    ", a name the launcher keeps for its own files in an install folder.");
    case PathSource::archive:
        return fail("The game's archive holds " + quoted +
                    ", a name the launcher keeps for its own files in an install folder; nothing of it was "
                    "extracted.");
    }
    return ok();
}

// Stops at the first refused entry, so the text names one path. An empty file list passes.
Result<void> refuse_launcher_names(const Manifest& manifest) {
    const bool first_only = manifest.distribution == "file" || manifest.distribution == "archive";
    for (const FileEntry& entry : manifest.files) {
        if (Result<void> refused = refuse_launcher_names(entry.path, PathSource::manifest); !refused.ok())
            return refused;
        if (first_only)
            break;
    }
    return ok();
}

// An error from read_file and an empty optional inside a good result come back alike, so a caller
// cannot tell one from the other.
std::optional<std::string> read_launcher_file(const std::filesystem::path& folder, std::string_view name) {
    Result<std::optional<std::string>> read = read_file(folder / name);
    if (!read.ok())
        return std::nullopt;
    return std::move(read).value();
}

Result<void> replace_launcher_file(const std::filesystem::path& folder, std::string_view name,
                                   std::string_view text) {
    // The folder is opened once and the steps below go through this descriptor, so they act in the
    // same folder even if its path is renamed or replaced in between. O_NOFOLLOW guards only the
    // last part of the path.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir)
        return fail(os_error_text(errno));
    const std::string temp = temporary_name(name);
    // What a write cut short left, or anything another program put under the
    // temporary name, goes first: the temporary file is made anew, never through
    // a link, a FIFO or a file linked elsewhere.
    if (::unlinkat(dir.get(), temp.c_str(), 0) != 0 && errno != ENOENT)
        return fail(os_error_text(errno));
    UniqueFd fd(
        ::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd)
        return fail(os_error_text(errno));
    // The content must reach the disk before the rename. In the other order a power cut could
    // leave the final name on an empty or half-written file.
    Result<void> written = write_all(fd.get(), text);
    if (written.ok())
        written = flush_file(fd.get());
    // A close can report a late write error, so its result counts. release() gives up ownership
    // first, so that the descriptor is not closed a second time.
    if (written.ok() && ::close(fd.release()) != 0)
        written = fail(os_error_text(errno));
    // The rename swaps the file in one step: a reader finds the old text or the new, never a
    // mixture.
    if (written.ok() && ::renameat(dir.get(), temp.c_str(), dir.get(), std::string(name).c_str()) != 0)
        written = fail(os_error_text(errno));
    // The rename is the last step that can fail here, so the old file is still whole and only the
    // temporary one has to go.
    if (!written.ok()) {
        (void)::unlinkat(dir.get(), temp.c_str(), 0);
        return written;
    }
    // Makes the rename itself durable. A failure here is reported although the new text already
    // stands under the name.
    return flush_file(dir.get());
}

Result<bool> remove_launcher_file(const std::filesystem::path& folder, std::string_view name) {
    if (::unlink((folder / name).c_str()) != 0) {
        if (errno == ENOENT)
            return false;
        return fail(os_error_text(errno));
    }
    // A failed flush is returned as an error even though the name is already gone; the removal may
    // then not outlast a power cut.
    if (Result<void> flushed = flush_folder(folder); !flushed.ok())
        return flushed.err();
    return true;
}

std::size_t levels_below_games(const std::filesystem::path& folder, std::string_view slug,
                               std::string_view platform) {
    const std::filesystem::path at = without_trailing_separator(folder);
    // With slug "doom" and platform "linux", "/g/doom/linux" gives 2 and "/g/doom" gives 1. Both
    // names must match, so a folder that merely ends in "linux" counts as one level.
    return at.filename() == platform && at.parent_path().filename() == slug ? 2 : 1;
}

std::string link_refusal_text(const std::filesystem::path& link) {
    return "\"" + link.string() +
           "\" is a link: the launcher writes and removes nothing through a link below the games folder, "
           "and changed nothing.";
}

namespace {

// The folder `name` of the open folder `at`, without following a link: made
// first when `create` and missing (counted in `made`). None when missing and not
// made; a refusal naming `where` when something else is there.
Result<UniqueFd> open_level(int at, const std::string& name, const std::filesystem::path& where, bool create,
                            std::uint32_t* made) {
    // O_DIRECTORY refuses files and O_NOFOLLOW refuses links, so a descriptor from here is a real
    // folder below `at`.
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd next(::openat(at, name.c_str(), kFlags));
    if (!next && errno == ENOENT && create) {
        if (::mkdirat(at, name.c_str(), 0777) == 0) {
            // Callers that keep no count pass null.
            if (made)
                ++*made;
            // The new name survives a power cut before anything is written in it.
            if (Result<void> flushed = flush_file(at); !flushed.ok())
                return flushed.err();
        } else if (errno != EEXIST) {
            return fail("cannot make the folder " + where.string() + ": " + os_error_text(errno));
        }
        // Also reached when mkdirat met EEXIST, because something took the name after the first
        // open. This open then decides whether that is a real folder, and the checks below read
        // the errno it leaves.
        next.reset(::openat(at, name.c_str(), kFlags));
    }
    if (next)
        return next;
    // An empty descriptor means missing, not failed, so callers must test the value as well as the
    // result. Even with `create` it can occur, when the new folder vanishes before it is opened.
    if (errno == ENOENT)
        return UniqueFd();
    // With both flags set, a link can be reported under either code, so fstatat looks at the name
    // itself to choose the right sentence.
    if (errno == ELOOP || errno == ENOTDIR) {
        struct stat st {};
        if (::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
            return fail(link_refusal_text(where));
        return fail("\"" + where.string() + "\" is not a folder; the launcher changed nothing.");
    }
    return fail("cannot open the folder " + where.string() + ": " + os_error_text(errno));
}

// How many of the folder and its ancestors do not exist yet.
std::uint32_t missing_folders(const std::filesystem::path& folder) {
    // With only "/a" in place, "/a/b/c" gives 2: the walk goes upward, counts "c" and "b" and
    // stops at the first level that exists.
    std::uint32_t missing = 0;
    std::error_code error;
    for (std::filesystem::path at = folder.lexically_normal(); !at.empty() && at != at.root_path();
         at = at.parent_path()) {
        // A trailing separator survives lexically_normal and shows as an empty last name; counting
        // it would count one folder twice.
        if (at.filename().empty())
            continue;
        // A level that cannot be examined ends the count too, so only folders known to be missing
        // are counted.
        if (std::filesystem::exists(at, error) || error)
            break;
        ++missing;
    }
    return missing;
}

// Begins with the launcher prefix, so names_launcher_file holds for every path that leads into the
// staging folder.
constexpr std::string_view kStagingFolder = ".vmq-staging";
constexpr std::string_view kPatchSuffix = ".delta";

} // namespace

Result<std::optional<LinkFreePath>> LinkFreePath::open(const std::filesystem::path& given, std::size_t levels,
                                                       bool create) {
    const std::filesystem::path folder = without_trailing_separator(given);
    std::vector<std::string> below;
    std::filesystem::path games = folder;
    // Moves the last `levels` names from the path into `below`. "/g/doom/linux" with 2 leaves "/g"
    // and gives "doom", "linux"; each name goes to the front because the walk runs from the
    // deepest up. It ends early when the path has no more names.
    for (std::size_t i = 0; i < levels && games.has_relative_path() && !games.filename().empty(); ++i) {
        below.insert(below.begin(), games.filename().native());
        games = games.parent_path();
    }
    // A relative "doom" with one level leaves nothing, which stands for the current folder; open
    // would fail on an empty path.
    if (games.empty())
        games = ".";
    std::uint32_t made = 0;
    if (create) {
        // Counted before make_folders runs, since afterwards nothing would be missing. open_level
        // adds to the same counter for the levels below.
        made = missing_folders(games);
        if (Result<void> made_games = make_folders(games); !made_games.ok())
            return made_games.err();
    }
    UniqueFd at(::open(games.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!at) {
        // Without `create` a missing games folder is the same answer as a missing level further
        // down: none, not an error.
        if (errno == ENOENT && !create)
            return std::optional<LinkFreePath>();
        return fail("cannot open the folder " + games.string() + ": " + os_error_text(errno));
    }
    std::filesystem::path where = games;
    for (const std::string& name : below) {
        where /= name;
        // Opens relative to the descriptor of the level above, so a parent that is swapped after
        // it was opened cannot lead the walk elsewhere. `where` serves only the error texts.
        Result<UniqueFd> next = open_level(at.get(), name, where, create, &made);
        if (!next.ok())
            return next.err();
        if (!next.value())
            return std::optional<LinkFreePath>();
        at = std::move(next).value();
    }
    return std::optional<LinkFreePath>(LinkFreePath(std::move(at), folder, made));
}

Result<std::optional<EntryAt>> entry_below(int base, const std::filesystem::path& base_path,
                                           const std::filesystem::path& relative, bool create) {
    // A path that path_levels rejects, or one without levels, is refused before any folder is
    // opened or made.
    const std::optional<std::vector<std::string>> levels = path_levels(relative);
    if (!levels || levels->empty())
        return fail("unsafe path " + relative.string());
    // Opening "." gives a descriptor of its own for the same folder, so the walk can replace `at`
    // while `base` stays open and remains the caller's.
    UniqueFd at(::openat(base, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!at)
        return fail(os_error_text(errno));
    std::filesystem::path where = base_path;
    // The last level is left out: for "data/maps/e1.pak" the folders "data" and "maps" are opened
    // and "e1.pak" is returned as the name. Whether that entry exists, and what it is, is for the
    // caller to find out.
    for (std::size_t i = 0; i + 1 < levels->size(); ++i) {
        where /= (*levels)[i];
        Result<UniqueFd> next = open_level(at.get(), (*levels)[i], where, create, nullptr);
        if (!next.ok())
            return next.err();
        if (!next.value())
            return std::optional<EntryAt>();
        at = std::move(next).value();
    }
    return std::optional<EntryAt>(EntryAt{std::move(at), levels->back()});
}

Result<StagingFolder> StagingFolder::open(const LinkFreePath& folder) {
    const std::string name(kStagingFolder);
    const std::filesystem::path where = folder.path() / name;
    struct stat st {};
    // A link to a folder counts as a link here and is itself removed, not its target. The result
    // is ignored because open_level refuses whatever could not be removed.
    if (::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
        (void)::unlinkat(folder.fd(), name.c_str(), 0);
    Result<UniqueFd> opened = open_level(folder.fd(), name, where, true, nullptr);
    if (!opened.ok())
        return opened.err();
    // open_level gives none even when asked to create if the folder disappears right after it was
    // made; here that is an error.
    if (!opened.value())
        return fail("cannot open the folder " + where.string());
    return StagingFolder(std::move(opened).value(), where);
}

// The name is 64 hex digits, so it has no separators and fits however long the path is. A resume
// finds its file only with exactly the same text: "a/b" and "a//b" give different names.
std::string StagingFolder::download_name(std::string_view path) {
    return sha256_hex(path);
}

std::string StagingFolder::patch_name(std::string_view path) {
    // The suffix lets the download and the patch result of one path lie side by side.
    return sha256_hex(path) + std::string(kPatchSuffix);
}

void StagingFolder::remove(const std::string& name) const {
    // unlinkat without flags removes a file or a link itself but answers EISDIR for a folder, and
    // only then is the whole tree removed. No failure is reported; in create, O_EXCL brings a
    // leftover to light.
    if (::unlinkat(fd_.get(), name.c_str(), 0) != 0 && errno == EISDIR) {
        (void)remove_entry_below(fd_.get(), name);
    }
}

Result<UniqueFd> StagingFolder::create(const std::string& name) const {
    remove(name);
    UniqueFd fd(
        ::openat(fd_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd)
        return fail(os_error_text(errno));
    return fd;
}

namespace {

bool lone_regular_file(const struct stat& st) {
    // A second hard link would mean that bytes appended here also change the file under its other
    // name.
    return S_ISREG(st.st_mode) && st.st_nlink == 1;
}

} // namespace

Result<std::optional<UniqueFd>> StagingFolder::open_resumed(const std::string& name) const {
    // O_NONBLOCK makes the open of a FIFO without a reader fail at once instead of waiting.
    // O_APPEND puts each write after the bytes already there.
    UniqueFd fd(::openat(fd_.get(), name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    // The check is made on the open descriptor, so the file that was checked is the one that will
    // be written.
    if (fd && ::fstat(fd.get(), &st) == 0 && lone_regular_file(st))
        return std::optional<UniqueFd>(std::move(fd));
    // Nothing lies under the name, so nothing has to be removed. Every other case, a regular file
    // that could not be opened included, falls through to the removal and the download starts
    // anew.
    if (!fd && errno == ENOENT)
        return std::optional<UniqueFd>();
    fd.reset();
    remove(name);
    return std::optional<UniqueFd>();
}

std::optional<std::uint64_t> StagingFolder::resumable_size(const std::string& name) const {
    struct stat st {};
    if (::fstatat(fd_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    // An empty file gives 0, which differs from none: it exists and can be appended to.
    if (lone_regular_file(st))
        return static_cast<std::uint64_t>(st.st_size);
    // Asking for the size can therefore delete: a folder, a link or a file with several links is
    // gone after this call.
    remove(name);
    return std::nullopt;
}

Result<UniqueFd> StagingFolder::open_for_reading(const std::string& name) const {
    // For reading, O_NONBLOCK lets the open of a FIFO return without a writer; the check for a
    // regular file then turns it away.
    UniqueFd fd(::openat(fd_.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return fail(os_error_text(errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return fail(os_error_text(errno));
    // The number of links does not matter here, since reading changes no other name's content.
    // Unlike the resume functions, this one leaves an unsuitable entry in place.
    if (!S_ISREG(st.st_mode))
        return fail("the staging file " + (path_ / name).string() + " is not a regular file");
    return fd;
}

Result<void> StagingFolder::publish(const std::string& name, const LinkFreePath& folder,
                                    const std::filesystem::path& relative) const {
    Result<std::optional<EntryAt>> entry = entry_below(folder.fd(), folder.path(), relative, true);
    if (!entry.ok())
        return entry.err();
    if (!entry.value())
        return fail("cannot make the folder of " + relative.string());
    // Replaces a file already at the target in one step; a link there is itself replaced, not
    // followed. The staged name is gone afterwards. Neither folder is flushed here.
    if (::renameat(fd_.get(), name.c_str(), (*entry)->folder.get(), (*entry)->name.c_str()) != 0)
        return fail(os_error_text(errno));
    return ok();
}

Result<void> StagingFolder::flush() const {
    return flush_file(fd_.get());
}

void StagingFolder::remove_if_empty(const LinkFreePath& folder) const {
    // AT_REMOVEDIR fails on a folder that still holds something, so files kept for a resume stay
    // without a check beforehand. Once it succeeds, this object's descriptor refers to a removed
    // folder and no more files can be created through it.
    if (::unlinkat(folder.fd(), std::string(kStagingFolder).c_str(), AT_REMOVEDIR) == 0)
        (void)flush_file(folder.fd());
}

Result<UniqueFd> open_game_file(const std::filesystem::path& folder, std::string_view relative,
                                bool& created) {
    UniqueFd base(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!base && errno == ENOENT) {
        if (Result<void> made = make_folders(folder); !made.ok())
            return made.err();
        // Opened again with the same flags, so a link that took the name in the meantime is
        // refused here as well.
        base.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    if (!base)
        return fail("cannot open the folder " + folder.string() + ": " + os_error_text(errno));
    Result<std::optional<EntryAt>> entry =
        entry_below(base.get(), folder, std::filesystem::path(std::string(relative)), true);
    if (!entry.ok())
        return entry.err();
    if (!entry.value())
        return fail("cannot make the folder of " + std::string(relative));
    const int at = (*entry)->folder.get();
    const char* name = (*entry)->name.c_str();
    // O_EXCL makes this open succeed only for a new file, which is how `created` is known without
    // a separate check that could be outdated by the time of the open.
    UniqueFd fd(::openat(at, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    created = static_cast<bool>(fd);
    if (fd)
        return fd;
    if (errno != EEXIST)
        return fail(os_error_text(errno));
    // A file already there keeps its mode when it is truncated; only a regular one is.
    fd.reset(::openat(at, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    // ELOOP is what O_NOFOLLOW gives for a link as the last level; it gets the sentence that names
    // the link.
    if (!fd || ::fstat(fd.get(), &st) != 0)
        return fail(errno == ELOOP ? link_refusal_text(folder / std::string(relative))
                                   : os_error_text(errno));
    if (!S_ISREG(st.st_mode))
        return fail("\"" + (folder / std::string(relative)).string() +
                    "\" is not a regular file; nothing was written to it.");
    // Truncated only after the type is known. O_TRUNC in the open would have acted before the
    // check.
    if (::ftruncate(fd.get(), 0) != 0)
        return fail(os_error_text(errno));
    return fd;
}

std::filesystem::path staging_folder_path(const std::filesystem::path& folder) {
    return without_trailing_separator(folder) / std::string(kStagingFolder);
}

Result<void> remove_staging_folder(const std::filesystem::path& folder) {
    Result<std::optional<LinkFreeFolder>> opened = LinkFreeFolder::open_unfollowed(folder);
    if (!opened.ok())
        return opened.err();
    if (!opened.value())
        return ok();
    // With no folder or no staging entry there is nothing to remove, and the call succeeds.
    if (!(*opened)->status(std::string(kStagingFolder)))
        return ok();
    if (Result<void> removed = (*opened)->remove_tree(std::string(kStagingFolder)); !removed.ok())
        return removed;
    // Flushes the install folder, which held the removed name. An error here comes after the tree
    // is already gone.
    return (*opened)->flush();
}

} // namespace vmq
