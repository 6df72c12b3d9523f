/*
 * Fills the answer from the platform's paths and the shared state; the separator character is
 * turned into a one-character string.
 */
#include "commands/install_defaults.h"

#include "commands/install_commands.h"
#include "commands/waiting_installs.h"
#include "platform/app_paths.h"

#include <filesystem>

namespace vmq {

InstallDefaults install_defaults(AppState& state) {
    return {default_install_dir().string(), std::string(1, std::filesystem::path::preferred_separator),
            installs_without_pages(state), waiting_installs(state)};
}

} // namespace vmq
