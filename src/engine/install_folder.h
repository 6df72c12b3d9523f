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
//   written through, and the short staging and aside names used where the long
//   ones would not fit;
// - ".<folder>.vmq-removing", the name an install folder has while it is removed.
// A game's own "<file>.part" is not among them: staging names are planned around
// the files of the game (staging_names.h), so no game file is ever one.

#include "common/result.h"
#include "records/install_manifest.h"

#include <array>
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

} // namespace vmq
