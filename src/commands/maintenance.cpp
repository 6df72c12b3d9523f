#include "commands/maintenance.h"

#include "commands/folder_claims.h"
#include "commands/game_shelf.h"
#include "commands/launch.h"
#include "commands/launch_targets.h"
#include "commands/waiting_installs.h"
#include "common/link_free.h"
#include "common/log.h"
#include "common/safe_path.h"
#include "core/game_guard.h"
#include "core/game_slug.h"
#include "engine/delivered_files.h"
#include "engine/hash.h"
#include "engine/install_records.h"
#include "engine/install_removal.h"
#include "engine/unfinished_update.h"
#include "engine/update_plan.h"
#include "platform/game_process.h"
#include "renpy/game_version.h"
#include "saves/game_admission.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <utility>

namespace vmq {
namespace {

bool exists_followed(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

bool exists_unfollowed(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::string listed_names(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    std::string listed;
    for (const std::string& name : names)
        listed += (listed.empty() ? "" : ", ") + name;
    return listed;
}

// A shelf of games (two or more subfolders that each hold a game) is refused
// whatever lies at its top: a script of its own there does not make it one game.
// Otherwise a folder with no launch file at its top and launch files in more than
// one of its subfolders is the parent of several games (~/Games holding A/A.sh and
// B/B.sh). A launch file at the top is the game's own; others below it are helper
// scripts.
Result<void> refuse_several_games(const std::filesystem::path& folder,
                                  const std::vector<std::string>& paths) {
    std::vector<std::string> games = subfolders_holding_games(paths, launch_suffix());
    if (games.size() > 1)
        return refusal("The folder " + folder.string() + " holds more than one game (games in " +
                       listed_names(std::move(games)) + "); choose the folder of one game.");
    std::vector<std::string> folders = launch_candidate_top_folders(paths, launch_suffix());
    if (folders.size() <= 1 || std::find(folders.begin(), folders.end(), "") != folders.end())
        return ok();
    return refusal("The folder " + folder.string() + " holds more than one game (launch files in " +
                   listed_names(std::move(folders)) + "); choose the folder of one game.");
}

// Whether `inner` is `outer` or lies below it, both resolved as far as they exist.
bool at_or_below(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    std::error_code error;
    const std::filesystem::path a = std::filesystem::weakly_canonical(inner, error);
    if (error)
        return false;
    const std::filesystem::path b = std::filesystem::weakly_canonical(outer, error);
    if (error)
        return false;
    return std::mismatch(b.begin(), b.end(), a.begin(), a.end()).first == b.end();
}

// Runs `work` while the game's guard is held; a game that another operation holds
// is left as it is, for the next time.
template <class Work>
void under_guard(const App& app, AppState& state, const InstallRecord& record, Work work) {
    Result<GameOperationGuard> guard =
        acquire_game_guard(app, state.busy_games, record.slug, record.platform, [] { return ok(); });
    if (guard.ok())
        work();
}

// The records after finishing every uninstall that was cut short, so that the
// pages never list a game whose folder is on its way out, and after removing what
// such an uninstall left beside a folder that is in use again. One that fails
// again stays listed, and launch_game refuses it.
std::vector<InstallRecord> records_with_removals_finished(const App& app, AppState& state,
                                                          const std::filesystem::path& records) {
    // The records are read again only when something was done to them: the pages
    // ask at every start, and the file grows with the games.
    bool touched = false;
    for (const InstallRecord& pending : pending_removals(records)) {
        touched = true;
        under_guard(app, state, pending, [&] { (void)finish_removal(state, records, pending); });
    }
    std::vector<InstallRecord> all = read_install_records(records);
    for (const InstallRecord& record : all) {
        if (removal_interrupted(record)) {
            touched = true;
            under_guard(app, state, record, [&] { (void)remove_install(state, records, record); });
        } else if (exists_unfollowed(removal_folder(record.install_path))) {
            under_guard(app, state, record, [&] { (void)clear_removal_leftover(record); });
        }
    }
    return touched ? read_install_records(records) : all;
}

// The game's guard when no operation holds it (an install, a launch, a Verify):
// only while it is held may a command that does not take the guard rewrite the
// folder's records. None when the game is busy.
std::optional<GameOperationGuard> guard_if_idle(const App& app, AppState& state, std::string_view slug,
                                                std::string_view platform) {
    Result<GameOperationGuard> guard =
        acquire_game_guard(app, state.busy_games, slug, platform, [] { return ok(); });
    if (!guard.ok())
        return std::nullopt;
    return std::move(guard).value();
}

// The report of a verification and what it proves. Files an unfinished update
// delivered beyond the installed version (an added file, an archive whose
// extraction stopped) are removed: the launcher put them there, and the next
// install would remove or fetch them again; one that cannot be removed counts as
// differing. A folder found whole by the hashes just taken gets the version's
// list as its installed files (a journal's unknown hashes are known again) and
// then loses its mark, each flushed, so that the game plays again without the
// site.
Result<VerifyReport> settle_update_mark(const std::filesystem::path& folder,
                                        const std::vector<FileEntry>& files, VerifyReport report) {
    for (const std::string& path : delivered_beyond(folder, files)) {
        if (Result<bool> removed = remove_file_below(folder, path); !removed.ok())
            ++report.mismatched;
    }
    if (report.missing + report.mismatched > 0)
        return report;
    if (Result<bool> settled = settle_installed_marker(folder, files); !settled.ok())
        return settled.err();
    if (Result<void> cleared = note_update_done(folder); !cleared.ok())
        return cleared.err();
    return report;
}

// A folder whose records an unfinished update or an install of this launcher
// still holds is not taken as it stands: its files may be of two versions.
Result<void> refuse_unsettled_folder(const std::filesystem::path& folder) {
    if (!holds_unsettled_work(folder))
        return ok();
    return fail("The folder " + folder.string() +
                " holds an update that did not finish. Resume it, or verify and repair the game, "
                "instead of locating the folder.");
}

} // namespace

Result<std::vector<FileEntry>> hash_entries_with_progress(const std::filesystem::path& folder,
                                                          std::vector<FoundFile> files,
                                                          const InstallEmitter& emitter) {
    std::vector<FileEntry> hashed;
    hashed.reserve(files.size());
    const std::uint64_t total = files.size();
    for (FoundFile& file : files) {
        Result<std::string> digest = sha256_file(folder / file.name);
        if (!digest.ok())
            return digest.err();
        file.entry.sha256 = std::move(digest).value();
        hashed.push_back(std::move(file.entry));
        emit_install_progress(emitter, hashed.size(), total, "Hashing");
    }
    return hashed;
}

Result<VerifyReport> check_install_files(const std::filesystem::path& folder,
                                         const std::vector<FileEntry>& files) {
    std::vector<std::filesystem::path> joined;
    joined.reserve(files.size());
    for (const FileEntry& entry : files) {
        std::optional<std::filesystem::path> path = safe_join(folder, entry.path);
        if (!path)
            return fail("The install marker of " + folder.string() +
                        " names a file outside it: " + entry.path);
        joined.push_back(std::move(*path));
    }

    std::vector<FileEntry> installed = read_installed_files(folder);
    VerifyReport report;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileEntry& entry = files[i];
        if (!exists_followed(joined[i])) {
            ++report.missing;
        } else {
            Result<std::string> digest = sha256_file(joined[i]);
            if (digest.ok() && digest.value() == entry.sha256 && !entry.sha256.empty())
                continue;
            ++report.mismatched;
        }
        bool marked = false;
        for (FileEntry& listed : installed) {
            if (listed.path == entry.path) {
                listed.sha256.clear();
                marked = true;
                break;
            }
        }
        if (!marked) {
            FileEntry copy = entry;
            copy.sha256.clear();
            installed.push_back(std::move(copy));
        }
    }
    if (report.missing + report.mismatched > 0) {
        Result<void> written = write_installed_marker(folder, installed);
        if (!written.ok())
            return written.err();
    }
    return report;
}

Result<InstallRecord> adopt_install_folder(const std::filesystem::path& folder, GameMarker marker,
                                           bool write_list) {
    std::vector<FileEntry> installed = std::move(marker.files);
    if (installed.empty()) {
        Result<std::vector<FileEntry>> scanned = scan_install_files(folder);
        if (scanned.ok())
            installed = std::move(scanned).value();
    }
    Result<void> one_game = refuse_several_games(folder, entry_paths(installed));
    if (!one_game.ok())
        return one_game.err();
    // A list that reads is as new as the folder's facts or newer (a Verify's
    // findings, an update's progress): the game marker's list never replaces it.
    if (write_list && !holds_unsettled_work(folder) && read_installed_marker(folder).empty())
        (void)settle_installed_marker(folder, installed);
    return InstallRecord{std::move(marker.slug), folder.string(), std::move(marker.version),
                         std::move(marker.platform), std::nullopt};
}

Result<VerifyReport> verify_game(App& app, AppState& state, std::string slug, std::string platform) {
    Result<GameOperationGuard> guard = begin_game_operation(app, state.busy_games, slug, platform, false);
    if (!guard.ok())
        return guard.err();
    Result<InstallRecord> record = installed_game_record(app, slug, platform);
    if (!record.ok())
        return record.err();
    // Without a game marker, the installed list as it was written, before any
    // unfinished update noted or placed a file: a folder that still holds those
    // files is proven whole against them, and Verify can free it offline.
    std::optional<GameMarker> marker = read_game_marker(record->install_path);
    const std::vector<FileEntry> files =
        marker ? std::move(marker->files) : read_installed_marker(record->install_path);
    if (!marker && files.empty())
        return fail(std::string(no_marker_text));
    Result<VerifyReport> report = check_install_files(record->install_path, files);
    if (!report.ok())
        return report;
    // The repair is due even if the pages that asked are gone before they queue it.
    if (report->missing > 0 || report->mismatched > 0)
        note_repair_due(state, slug, platform, record->install_path);
    return settle_update_mark(record->install_path, files, std::move(report).value());
}

Result<LocateResult> locate_existing(App& app, AppState& state, std::string slug, std::string platform,
                                     std::string folder) {
    Result<GameOperationGuard> guard = begin_game_operation(app, state.busy_games, slug, platform, false);
    if (!guard.ok())
        return guard.err();
    if (Result<void> named = check_folder_name_slug(slug); !named.ok())
        return named.err();
    Result<void> checked = check_folder_argument(folder);
    if (!checked.ok())
        return checked.err();
    const std::filesystem::path dir(folder);
    std::error_code error;
    if (!std::filesystem::is_directory(dir, error))
        return fail(std::string(no_folder_text));
    Result<std::vector<FoundFile>> found = scan_install_folder(dir);
    if (!found.ok())
        return found.err();
    std::vector<std::string> paths;
    paths.reserve(found->size());
    for (const FoundFile& file : *found)
        paths.push_back(file.entry.path);
    if (!default_launch_exe(paths, launch_suffix()))
        return fail(std::string(no_executable_text));
    Result<void> one_game = refuse_several_games(dir, paths);
    if (!one_game.ok())
        return one_game.err();
    if (Result<void> settled = refuse_unsettled_folder(dir); !settled.ok())
        return settled.err();
    if (Result<void> free = refuse_folder_of_another_game(app, state, slug, platform, dir); !free.ok())
        return free.err();

    Result<std::vector<FileEntry>> hashed =
        hash_entries_with_progress(dir, std::move(found).value(), InstallEmitter{&app, slug, platform});
    if (!hashed.ok())
        return hashed.err();
    const std::string version = read_game_version(dir).value_or("");
    Result<void> written = write_installed_marker(dir, *hashed);
    if (!written.ok())
        return written.err();
    written = write_game_marker(dir, slug, version, platform, *hashed);
    if (!written.ok())
        return written.err();
    Result<std::filesystem::path> records = installed_records_path(app);
    if (!records.ok())
        return records.err();
    written = upsert_install_record(state, *records, slug, folder, version, platform);
    if (!written.ok())
        return written.err();
    return LocateResult{version, static_cast<std::uint32_t>(hashed->size())};
}

Result<std::vector<InstallRecord>> scan_installs(App& app, AppState& state, std::string root) {
    Result<std::filesystem::path> records = installed_records_path(app);
    if (!records.ok())
        return records.err();
    Result<void> checked = check_folder_argument(root);
    if (!checked.ok())
        return checked.err();
    // An uninstall cut short finishes first; its folder is never adopted again.
    (void)records_with_removals_finished(app, state, *records);
    // The records of the folders adopted, written at once when the walk is done: a
    // rewrite of the whole file per folder would cost the square of the games.
    std::vector<InstallRecord> adopted;
    // A marker whose slug could not name a folder is passed over like an invalid
    // one: the launcher installs no such game. One folder that cannot be adopted must not
    // keep every later one out: the pages scan at each start and cannot show why.
    auto adopt_if_marked = [&](const std::filesystem::path& folder) -> Result<void> {
        if (is_removal_folder(folder)) {
            sweep_removal_folder(folder);
            return ok();
        }
        std::optional<GameMarker> marker = read_game_marker(folder);
        if (!marker || !is_folder_name_slug(marker->slug))
            return ok();
        // A site wrote the launcher's names here through an earlier launcher: the
        // marker may be the site's, over files that never passed their hashes.
        if (delivered_record_names_launcher_files(folder)) {
            log_line("scan_installs passed over " + folder.string() +
                     ": its record of delivered files names the launcher's own files");
            return ok();
        }
        const std::optional<GameOperationGuard> idle =
            guard_if_idle(app, state, marker->slug, marker->platform);
        Result<InstallRecord> record = adopt_install_folder(folder, std::move(*marker), idle.has_value());
        if (record.ok()) {
            adopted.push_back(std::move(record).value());
            return ok();
        }
        if (record.error_kind() != ErrorKind::refused)
            return record.err();
        log_line("scan_installs passed over " + folder.string() + ": " + record.error());
        return ok();
    };
    // The folders adopted before a failure stay adopted.
    auto stop = [&](Result<void> failed) -> Result<std::vector<InstallRecord>> {
        if (!adopted.empty())
            (void)upsert_install_records(state, *records, adopted);
        return failed.err();
    };
    std::error_code error;
    std::filesystem::directory_iterator level_one(root, error);
    for (; !error && level_one != std::filesystem::directory_iterator(); level_one.increment(error)) {
        std::error_code kind_error;
        if (!level_one->is_directory(kind_error))
            continue;
        const std::filesystem::path first = level_one->path();
        if (is_removal_folder(first)) {
            sweep_removal_folder(first);
            continue;
        }
        if (Result<void> one = adopt_if_marked(first); !one.ok())
            return stop(std::move(one));
        std::error_code list_error;
        std::filesystem::directory_iterator level_two(first, list_error);
        for (; !list_error && level_two != std::filesystem::directory_iterator();
             level_two.increment(list_error)) {
            std::error_code sub_error;
            if (!level_two->is_directory(sub_error))
                continue;
            if (Result<void> one = adopt_if_marked(level_two->path()); !one.ok())
                return stop(std::move(one));
        }
    }
    if (adopted.empty())
        return read_install_records(*records);
    return upsert_install_records(state, *records, adopted);
}

Result<void> uninstall_game(App& app, AppState& state, std::string slug, std::string platform) {
    Result<GameOperationGuard> guard = begin_game_operation(app, state.busy_games, slug, platform, false);
    if (!guard.ok())
        return guard.err();
    Result<std::filesystem::path> records = installed_records_path(app);
    if (!records.ok())
        return records.err();
    const std::vector<InstallRecord> all = read_install_records(*records);
    const std::optional<InstallRecord> record = first_install_record(all, slug, platform);
    if (!record)
        return remove_install_record(state, *records, slug, platform);
    // A relative path would name whatever lies below the launcher's working folder,
    // and ".." parts a folder other than the one the pages showed: such a folder is
    // never removed, but the record goes, or the game could never be uninstalled.
    if (Result<void> checked = check_folder_argument(record->install_path); !checked.ok()) {
        if (Result<void> forgotten = remove_install_record(state, *records, slug, platform); !forgotten.ok())
            return forgotten;
        return fail(checked.error() + " The game's record was removed; its folder was left as it is.");
    }
    const std::filesystem::path folder(record->install_path);
    if (exists_followed(folder)) {
        for (const InstallRecord& other : all) {
            if (other.slug == slug && other.platform == platform)
                continue;
            // An install whose folder is gone has nothing left to lose.
            if (exists_followed(other.install_path) && at_or_below(other.install_path, folder))
                return fail("The folder " + record->install_path + " also holds the install of " +
                            other.slug + " (" + other.install_path +
                            "); uninstall that game first. Nothing was removed.");
        }
    }
    return remove_install(state, *records, *record);
}

Result<void> retag_version(App& app, AppState& state, std::string slug, std::string platform,
                           std::string version) {
    Result<std::filesystem::path> records = installed_records_path(app);
    if (!records.ok())
        return records.err();
    // The game marker is the folder's record of its version: left alone while an
    // operation holds the game or the folder holds unfinished work.
    const std::optional<GameOperationGuard> idle = guard_if_idle(app, state, slug, platform);
    return retag_install(state, *records, slug, platform, version, idle.has_value());
}

Result<std::vector<InstallRecord>> installed_records(App& app, AppState& state) {
    Result<std::filesystem::path> records = installed_records_path(app);
    if (!records.ok())
        return records.err();
    return records_with_removals_finished(app, state, *records);
}

} // namespace vmq
