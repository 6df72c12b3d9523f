#include "commands/install_defaults.h"

#include "platform/app_paths.h"

#include <filesystem>

namespace vmq {

InstallDefaults install_defaults() {
    return {default_install_dir().string(), std::string(1, std::filesystem::path::preferred_separator)};
}

} // namespace vmq
