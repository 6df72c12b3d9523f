#include "engine/install_folder.h"

#include "common/file_io.h"
#include "common/file_system.h"
#include "common/os_error.h"
#include "common/sha256.h"

#include <cerrno>
#include <climits>
#include <string>
#include <unistd.h>

namespace vmq {
namespace {

constexpr std::string_view kLauncherPrefix = ".vmq-";
constexpr std::string_view kRemovingSuffix = ".vmq-removing";
// Of the name's SHA-256 in hex: 128 bits, so two names of one folder never meet.
constexpr std::size_t kShortDigits = 32;
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::string_view kRestorePrefix = ".vmq-restore-";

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
    return name.size() > kRemovingSuffix.size() && name.front() == '.' && name.ends_with(kRemovingSuffix);
}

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
    if (name.ends_with(".delta.part"))
        name.remove_suffix(std::string_view(".delta.part").size());
    else if (name.ends_with(".part"))
        name.remove_suffix(std::string_view(".part").size());
    else
        return false;
    if (name.empty())
        return true;
    return name.size() > 1 && name.front() == '.' &&
           name.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

bool names_launcher_file(std::string_view path) {
    while (!path.empty()) {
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
        const bool last = path.find_first_not_of("/\\", cut == std::string_view::npos ? path.size() : cut) ==
                          std::string_view::npos;
        if (is_launcher_name(level) && !(last && is_short_staging_name(level)))
            return true;
        path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
    }
    return false;
}

std::string fitting_name(std::string_view prefix, std::string_view name, std::string_view suffix) {
    std::string whole;
    if (prefix.size() + name.size() + suffix.size() <= NAME_MAX) {
        whole.append(prefix).append(name).append(suffix);
        return whole;
    }
    whole.append(kLauncherPrefix).append(sha256_hex(name).substr(0, kShortDigits)).append(suffix);
    return whole;
}

std::filesystem::path removal_folder(const std::filesystem::path& install_folder) {
    const std::filesystem::path folder = without_trailing_separator(install_folder);
    return folder.parent_path() / fitting_name(".", folder.filename().native(), kRemovingSuffix);
}

bool is_removal_folder(const std::filesystem::path& folder) {
    const std::string name = without_trailing_separator(folder).filename().string();
    return name.size() > kRemovingSuffix.size() && name.starts_with(".") && name.ends_with(kRemovingSuffix);
}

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

std::optional<std::string> read_launcher_file(const std::filesystem::path& folder, std::string_view name) {
    Result<std::optional<std::string>> read = read_file(folder / name);
    if (!read.ok())
        return std::nullopt;
    return std::move(read).value();
}

Result<void> replace_launcher_file(const std::filesystem::path& folder, std::string_view name,
                                   std::string_view text) {
    return replace_file(folder / name, text);
}

Result<bool> remove_launcher_file(const std::filesystem::path& folder, std::string_view name) {
    if (::unlink((folder / name).c_str()) != 0) {
        if (errno == ENOENT)
            return false;
        return fail(os_error_text(errno));
    }
    if (Result<void> flushed = flush_folder(folder); !flushed.ok())
        return flushed.err();
    return true;
}

} // namespace vmq
