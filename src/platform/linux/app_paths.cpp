/*
 * Builds both folders from the per-user locations that GLib reports, only joining path parts to
 * them.
 */
#include "platform/app_paths.h"

#include <glib.h>

namespace vmq {

std::filesystem::path app_data_dir(std::string_view identifier) {
    return std::filesystem::path(g_get_user_data_dir()) / identifier;
}

std::filesystem::path default_install_dir() {
    return std::filesystem::path(g_get_home_dir()) / "Games" / "Velmora";
}

} // namespace vmq
