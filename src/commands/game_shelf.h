#pragma once
// A folder that holds several games side by side (a shelf such as ~/Games) must not
// be taken for one game: adopting it would let an uninstall remove them all. A
// subfolder holds a game of its own when, anywhere in it, a launch file lies beside
// a "game" folder (a Ren'Py game's layout) or one of the launcher's marker files
// lies (an install, finished or not). Helper scripts (tools/*.sh, lib/...) have no
// "game" folder beside them and make no game.

#include <string>
#include <string_view>
#include <vector>

namespace vmq {

// The top-level subfolders of a listed folder that hold a game, each once, in list
// order. `paths` are the folder's files, relative and '/'-separated (files at its
// own top level are not counted); `suffix` is the launch files' ending. Two or more
// make the folder a shelf, whatever lies at its top.
std::vector<std::string> subfolders_holding_games(const std::vector<std::string>& paths,
                                                  std::string_view suffix);

} // namespace vmq
