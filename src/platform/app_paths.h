#pragma once
// Where the launcher keeps its data on this system.

#include <filesystem>
#include <string_view>

namespace vmq {

// The per-user data folder of the application `identifier` (on Linux below
// $XDG_DATA_HOME, by default ~/.local/share). Neither creates nor checks it.
std::filesystem::path app_data_dir(std::string_view identifier);

// The absolute folder that games are installed into unless the user chose another
// (on Linux ~/Games/Velmora). Neither creates nor checks it.
std::filesystem::path default_install_dir();

} // namespace vmq
