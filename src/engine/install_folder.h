#pragma once
// The launcher's own files in and beside an install folder: every name it keeps
// for itself there, the one check by which a path that comes from the site (a
// manifest entry, a bundle record, a zip member) is refused when it would write
// one of them, and every write, read and removal of those files. No other module
// spells one of these names; the records they hold (markers.h, delivered_files.h,
// unfinished_update.h) are read and written through here.
//
// The check runs before anything of that source is written, so a file under one
// of these names in an install folder was put there by the launcher (or by a
// local program), never by a site: a record the install reads back, a marker the
// scan adopts and a record a discard follows are the launcher's own.
//
// The launcher's names, at any level of a path:
// - every name that begins with ".vmq-": the markers, the journal, the delivered
//   record and the unfinished-update record, the "<name>.tmp" files they are
//   written through, the staging folder, and the short names used where the long
//   ones would not fit (aside names, and the staging names of earlier launchers);
// - ".<folder>.vmq-removing", the name an install folder has while it is removed.
// A game's own "<file>.part" is not among them: staging happens in the staging
// folder (StagingFolder below), so no game file is ever met by it.

#include "common/result.h"
#include "common/unique_fd.h"
#include "records/install_manifest.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vmq {

// ".vmq-installed.json": the files in place with verified hashes (markers.h).
inline constexpr std::string_view kInstalledMarker = ".vmq-installed.json";
// ".vmq-game.json": game, version, platform and the version's file list (markers.h).
inline constexpr std::string_view kGameMarker = ".vmq-game.json";
// The paths that installs by the launcher delivered (delivered_files.h); launcher
// bookkeeping like the two markers, never one of the game's files.
inline constexpr std::string_view kDeliveredRecord = ".vmq-delivered.json";
// The version an update that has not completed set out to reach (unfinished_update.h).
inline constexpr std::string_view kUpdatingRecord = ".vmq-updating.json";
// The files an update put in place since the installed-files marker was written,
// appended one line each as they are (markers.h).
inline constexpr std::string_view kInstalledJournal = ".vmq-installed.journal";
// The launcher's own files at the top of an install folder; never a game file.
inline constexpr std::array<std::string_view, 5> kLauncherFiles = {
    kInstalledMarker, kGameMarker, kDeliveredRecord, kUpdatingRecord, kInstalledJournal};

// The temporary file a launcher file of that name is written through.
std::string temporary_name(std::string_view name);

// Whether one level of a path (a file or folder name) is one of the launcher's.
bool is_launcher_name(std::string_view name);

// Whether any level of a relative path, split as safe_join splits it (at "/" and
// "\", empty and "." parts skipped), is one of the launcher's names.
bool names_launcher_file(std::string_view path);

// Whether a name is a short staging name: ".vmq-", 32 lowercase hex digits,
// optionally "." and a number, then ".part" or ".delta.part".
bool is_short_staging_name(std::string_view name);

// Whether a path the launcher recorded as delivered names one of its files that it
// never delivers: any level a launcher name, but a short staging name at the last
// level (those the launcher does record, as the names it writes a file under).
bool names_launcher_record(std::string_view path);

// "<prefix><name><suffix>" when it fits NAME_MAX bytes, else the launcher's short
// form ".vmq-<32 hex digits of the SHA-256 of name><suffix>". The suffix must
// leave room for the short form (it does for every suffix the launcher uses).
std::string fitting_name(std::string_view prefix, std::string_view name, std::string_view suffix);

// The name an install folder has while it is being removed, beside it:
// ".<folder>.vmq-removing", or its short form when that would not fit.
std::filesystem::path removal_folder(const std::filesystem::path& install_folder);
// Whether a folder name is one that removal_folder gives.
bool is_removal_folder(const std::filesystem::path& folder);

// The work folder of a save restore beside a save folder, and whether a name is one.
std::string restore_work_name(std::string_view restore_id, std::string_view suffix);
bool is_restore_work_name(std::string_view name);

enum class PathSource { manifest, bundle, archive };

// Refuses `path` when names_launcher_file holds, with a text that names the path
// and where it came from.
Result<void> refuse_launcher_names(std::string_view path, PathSource source);

// Refuses the manifest when an entry that its distribution installs names a
// launcher file: the first entry for "file" and "archive", every entry else.
Result<void> refuse_launcher_names(const Manifest& manifest);

// The text of the launcher file `name` in `folder`; none when it is missing or
// cannot be read (a launcher file that cannot be read counts as missing).
std::optional<std::string> read_launcher_file(const std::filesystem::path& folder, std::string_view name);

// Replaces the launcher file `name` in `folder` whole, through its flushed
// temporary file, and flushes the folder. The folder must exist.
Result<void> replace_launcher_file(const std::filesystem::path& folder, std::string_view name,
                                   std::string_view text);

// Removes the launcher file `name` from `folder`, and flushes the folder when it
// went. True when there was one.
Result<bool> remove_launcher_file(const std::filesystem::path& folder, std::string_view name);

// How many levels of `folder` lie below the games folder it was chosen in: two
// for "<games>/<slug>/<platform>", else one (the folder itself).
std::size_t levels_below_games(const std::filesystem::path& folder, std::string_view slug,
                               std::string_view platform);

// A folder reached from its games folder down without following a link: links in
// the games folder's own path are the user's choice and are followed; each level
// below it is opened with O_NOFOLLOW | O_DIRECTORY (and made with mkdirat where
// asked), so a link that another program put in place of one of them is never
// gone through. Every write and removal below an install folder starts here.
class LinkFreePath {
  public:
    // `levels` of `folder`'s last levels lie below its games folder. None when a
    // level is missing and `create` is false. A link or a file at any of those
    // levels refuses with a sentence naming it; nothing is made then.
    static Result<std::optional<LinkFreePath>> open(const std::filesystem::path& folder, std::size_t levels,
                                                    bool create);
    int fd() const { return fd_.get(); }
    const std::filesystem::path& path() const { return path_; }
    // How many levels this open made, from the deepest up.
    std::uint32_t made() const { return made_; }

  private:
    LinkFreePath(UniqueFd fd, std::filesystem::path path, std::uint32_t made)
        : fd_(std::move(fd)), path_(std::move(path)), made_(made) {}
    UniqueFd fd_;
    std::filesystem::path path_;
    std::uint32_t made_ = 0;
};

// Opens the game file at `relative` below `folder` for writing, its folders (and
// the folder itself) made
// where missing, never through a link: a new file (`created` set), else the
// regular file there, truncated. Anything else there refuses.
Result<UniqueFd> open_game_file(const std::filesystem::path& folder, std::string_view relative,
                                bool& created);

// The sentence that refuses a link on the way to an install folder.
std::string link_refusal_text(const std::filesystem::path& link);

// An entry's folder, open, and the entry's name in it.
struct EntryAt {
    UniqueFd folder;
    std::string name;
};

// The folder that holds `relative` below the open folder `base`, each level
// opened without following a link and made with mkdirat where `create` and
// missing. A link or a file on the way refuses with a sentence naming it (`base_path`
// joined with the levels so far); missing without `create`: none.
Result<std::optional<EntryAt>> entry_below(int base, const std::filesystem::path& base_path,
                                           const std::filesystem::path& relative, bool create);

// The staging folder of an install folder: where every file the launcher writes
// before it takes its name waits, under a fixed-length name derived from the
// path it is for, so that no file of the game and no file another program put
// there is ever met. It lies inside the install folder (a rename from it stays on
// one file system), is made by the launcher and reached only through its
// descriptor; a resume finds its files there again.
class StagingFolder {
  public:
    // Opens the folder's staging folder, made when missing; something else of its
    // name (a file, a link) goes first.
    static Result<StagingFolder> open(const LinkFreePath& folder);
    int fd() const { return fd_.get(); }
    const std::filesystem::path& path() const { return path_; }

    // The staging name of a download, and of a patch result, for a path of the
    // game (its text as the manifest gives it).
    static std::string download_name(std::string_view path);
    static std::string patch_name(std::string_view path);

    // A new, empty file under `name` (whatever was there goes first), opened
    // O_EXCL | O_NOFOLLOW for writing.
    Result<UniqueFd> create(const std::string& name) const;
    // The file left under `name` by an earlier attempt, opened for appending: none
    // when there is none, or when it is not a regular file of one link (a FIFO, a
    // link or a file linked elsewhere goes, unfollowed, and is never opened for
    // writing). Never waits for a reader.
    Result<std::optional<UniqueFd>> open_resumed(const std::string& name) const;
    // The length of a regular file of one link under `name`; none otherwise (and
    // then whatever is there goes).
    std::optional<std::uint64_t> resumable_size(const std::string& name) const;
    // The file under `name`, opened for reading, when it is a regular file.
    Result<UniqueFd> open_for_reading(const std::string& name) const;
    // Removes whatever is under `name`; nothing there is no failure.
    void remove(const std::string& name) const;
    // Moves the file under `name` to `relative` below the install folder (renameat
    // between the two folders; the target's folders made without following a link).
    Result<void> publish(const std::string& name, const LinkFreePath& folder,
                         const std::filesystem::path& relative) const;
    // Flushes the staging folder's entries, so that a record published next
    // finds them on disk.
    Result<void> flush() const;
    // Removes the staging folder from `folder` when it holds nothing.
    void remove_if_empty(const LinkFreePath& folder) const;

  private:
    StagingFolder(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
    UniqueFd fd_;
    std::filesystem::path path_;
};

// Where the staging folder of `folder` lies.
std::filesystem::path staging_folder_path(const std::filesystem::path& folder);

// Removes the staging folder of an install folder with all it holds, flushed.
Result<void> remove_staging_folder(const std::filesystem::path& folder);

} // namespace vmq
