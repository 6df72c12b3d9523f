/*
 * Works out from a plain list of file paths which files can start a game, without touching the
 * disk. The candidate nearest the root sets a folder and a base name, and the targets are the
 * candidates in that folder that share the name, with or without "-32". They are sorted with the
 * 64-bit ones first, and the default choice is simply the first. Paths are expected with '/' as
 * separator.
 */
#include "commands/launch_targets.h"

#include "common/unicode_text.h"

#include <algorithm>
#include <cstddef>

namespace vmq {
namespace {

// Changes only a to z, whatever the locale; other bytes stay as they are.
std::string ascii_upper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

// The file name without the suffix when it ends in exactly its lower-case or its
// upper-case form; any other mix of cases keeps the whole name.
std::string_view stem_of(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size())
        return name;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    if (tail == suffix || tail == ascii_upper(suffix))
        return name.substr(0, name.size() - suffix.size());
    return name;
}

bool ends_with_32(std::string_view stem) {
    return stem.ends_with("-32");
}

} // namespace

std::string_view folder_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

std::string_view file_name_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// `suffix` must be lower case, since it is compared with the lowered path. "python" rules a path
// out wherever it stands, folder names included, while "lib" counts only as a whole folder name:
// "game/Lib/a.exe" is refused, "mylib/a.exe" is not.
bool is_launch_candidate(std::string_view path, std::string_view suffix) {
    const std::string lower = lower_case(path);
    return lower.ends_with(suffix) && lower.find("python") == std::string::npos &&
           !lower.starts_with("lib/") && lower.find("/lib/") == std::string::npos;
}

std::vector<LaunchTarget> find_launch_targets(const std::vector<std::string>& paths,
                                              std::string_view suffix) {
    const std::string* chosen = nullptr;
    std::size_t fewest = 0;
    for (const std::string& path : paths) {
        if (!is_launch_candidate(path, suffix))
            continue;
        const std::size_t depth = static_cast<std::size_t>(std::count(path.begin(), path.end(), '/'));
        // Strictly fewer slashes are needed to replace the choice, so among equally deep
        // candidates the first in the list stays.
        if (chosen == nullptr || depth < fewest) {
            chosen = &path;
            fewest = depth;
        }
    }
    if (chosen == nullptr)
        return {};

    // This view and `base` point into the strings of `paths`, which outlive them.
    const std::string_view launch_folder = folder_of(*chosen);
    std::string_view base = stem_of(file_name_of(*chosen), suffix);
    // The chosen file may itself be the 32-bit one. With the suffix ".exe", "Game-32.exe" gives
    // "Game" here, so that "Game.exe" beside it is found as well.
    if (ends_with_32(base))
        base.remove_suffix(3);
    const std::string base_name = lower_case(base);
    const std::string base_name_32 = base_name + "-32";

    std::vector<LaunchTarget> targets;
    for (const std::string& path : paths) {
        // Folders must match exactly, case included, whereas the stems below are compared in lower
        // case.
        if (!is_launch_candidate(path, suffix) || folder_of(path) != launch_folder)
            continue;
        const std::string stem = lower_case(stem_of(file_name_of(path), suffix));
        if (stem != base_name && stem != base_name_32)
            continue;
        if (ends_with_32(stem))
            targets.push_back({path, "x86", "32-bit"});
        else
            targets.push_back({path, "x64", "64-bit"});
    }
    // "x64" sorts before "x86", which puts 64-bit targets in front, where the default is taken
    // from. Targets of the same kind keep the order of `paths`.
    std::stable_sort(targets.begin(), targets.end(),
                     [](const LaunchTarget& a, const LaunchTarget& b) { return a.arch < b.arch; });
    return targets;
}

// The earlier choice counts only while it is still among the targets; otherwise the first target
// is answered, and nothing when there are none.
std::optional<std::string> choose_launch_exe(const std::vector<LaunchTarget>& targets,
                                             const std::optional<std::string>& chosen) {
    if (chosen) {
        for (const LaunchTarget& target : targets)
            if (target.exe == *chosen)
                return target.exe;
    }
    if (targets.empty())
        return std::nullopt;
    return targets.front().exe;
}

std::optional<std::string> default_launch_exe(const std::vector<std::string>& paths,
                                              std::string_view suffix) {
    const std::vector<LaunchTarget> targets = find_launch_targets(paths, suffix);
    if (targets.empty())
        return std::nullopt;
    return targets.front().exe;
}

// Each first folder is named once, in order of appearance: "a/bin/x.exe" gives "a", and a
// candidate directly in the root gives an empty string.
std::vector<std::string> launch_candidate_top_folders(const std::vector<std::string>& paths,
                                                      std::string_view suffix) {
    std::vector<std::string> folders;
    for (const std::string& path : paths) {
        if (!is_launch_candidate(path, suffix))
            continue;
        const std::size_t slash = path.find('/');
        const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    return folders;
}

} // namespace vmq
