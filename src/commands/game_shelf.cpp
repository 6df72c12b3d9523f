/*
 * Works on a list of file paths alone and never looks at the disk. It first collects every folder
 * the files imply, then tests each file for signs of a game and notes the top-level folder above
 * it.
 */
#include "commands/game_shelf.h"

#include "commands/launch_targets.h"
#include "engine/markers.h"

#include <algorithm>
#include <set>

namespace vmq {
namespace {

// Every folder that holds a listed file, at any depth below the top.
std::set<std::string, std::less<>> listed_folders(const std::vector<std::string>& paths) {
    std::set<std::string, std::less<>> folders;
    for (const std::string& path : paths) {
        // Climbs one level at a time until nothing is left: a/game/x.rpy adds a/game, then a.
        for (std::string_view folder = folder_of(path); !folder.empty(); folder = folder_of(folder))
            folders.emplace(folder);
    }
    return folders;
}

bool is_launcher_file(std::string_view name) {
    return std::find(kLauncherFiles.begin(), kLauncherFiles.end(), name) != kLauncherFiles.end();
}

} // namespace

std::vector<std::string> subfolders_holding_games(const std::vector<std::string>& paths,
                                                  std::string_view suffix) {
    const auto folders = listed_folders(paths);
    std::vector<std::string> holding;
    for (const std::string& path : paths) {
        const std::string_view folder = folder_of(path);
        if (folder.empty())
            continue;
        // A marker file is enough by itself; a launch candidate needs a sibling folder.
        // Foo/Foo.sh, if accepted as a candidate, counts only when some path lies below Foo/game.
        const bool game_here =
            is_launcher_file(file_name_of(path)) ||
            (is_launch_candidate(path, suffix) && folders.contains(std::string(folder) + "/game"));
        if (!game_here)
            continue;
        // Without a '/', find gives npos and substr keeps the whole name.
        const std::string top(folder.substr(0, folder.find('/')));
        if (std::find(holding.begin(), holding.end(), top) == holding.end())
            holding.push_back(top);
    }
    return holding;
}

} // namespace vmq
