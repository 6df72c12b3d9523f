#include "engine/install_removal.h"

#include "common/file_system.h"
#include "common/os_error.h"
#include "engine/install_records.h"

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace vmq {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRemovalSuffix = ".vmq-removing";

fs::path without_trailing_separator(const fs::path& path) {
    return path.filename().empty() && path.has_parent_path() ? path.parent_path() : path;
}

bool exists_unfollowed(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Everything inside the removal folder, flushed; the folder itself stays as the
// mark of the removal until the record is gone. A link in its place is left for
// the last step: it is the whole of it.
Result<void> empty_removal_folder(const fs::path& aside) {
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(aside, error)))
        return ok();
    Result<std::vector<std::string>> names = folder_entries(aside);
    if (!names.ok())
        return names.err();
    for (const std::string& name : names.value()) {
        fs::remove_all(aside / name, error);
        if (error)
            return fail(os_error_text(error));
    }
    return flush_folder(aside);
}

// The removal folder, then the game's "<slug>" folder when the install folder was
// "<slug>/<platform>" and nothing else is left in it; the folders that changed are
// flushed.
Result<void> drop_removal_folder(const fs::path& folder, const fs::path& aside, const InstallRecord& record) {
    std::error_code error;
    fs::remove(aside, error);
    if (error && error != std::errc::no_such_file_or_directory)
        return fail(os_error_text(error));
    fs::path changed = folder.parent_path();
    if (folder.filename() == record.platform && changed.filename() == record.slug &&
        ::rmdir(changed.c_str()) == 0)
        changed = changed.parent_path();
    // A folder the user removed earlier has nothing left to flush.
    if (!fs::is_directory(changed, error))
        return ok();
    return flush_folder(changed);
}

} // namespace

fs::path removal_folder(const fs::path& install_folder) {
    const fs::path folder = without_trailing_separator(install_folder);
    return folder.parent_path() / ("." + folder.filename().string() + std::string(kRemovalSuffix));
}

bool is_removal_folder(const fs::path& folder) {
    const std::string name = without_trailing_separator(folder).filename().string();
    return name.starts_with(".") && name.ends_with(kRemovalSuffix);
}

bool removal_interrupted(const InstallRecord& record) {
    const fs::path folder(record.install_path);
    return !exists_unfollowed(without_trailing_separator(folder)) &&
           exists_unfollowed(removal_folder(folder));
}

void sweep_removal_folder(const fs::path& folder) {
    if (is_removal_folder(folder) && ::rmdir(folder.c_str()) == 0)
        (void)flush_folder(without_trailing_separator(folder).parent_path());
}

Result<void> remove_install(AppState& state, const fs::path& records, const InstallRecord& record) {
    const fs::path folder = without_trailing_separator(fs::path(record.install_path));
    const fs::path aside = removal_folder(folder);
    if (exists_unfollowed(folder)) {
        // Left by a removal that finished all but this, before the folder was used again.
        std::error_code error;
        fs::remove_all(aside, error);
        if (error)
            return fail(os_error_text(error));
        fs::rename(folder, aside, error);
        if (error)
            return fail(os_error_text(error));
        if (Result<void> flushed = flush_folder(folder.parent_path()); !flushed.ok())
            return flushed;
    }
    if (Result<void> emptied = empty_removal_folder(aside); !emptied.ok())
        return emptied;
    if (Result<void> forgotten = remove_install_record(state, records, record.slug, record.platform);
        !forgotten.ok())
        return forgotten;
    return drop_removal_folder(folder, aside, record);
}

} // namespace vmq
