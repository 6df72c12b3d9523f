/*
 * Changes one field of a game's backup settings by loading the record, replacing that field and
 * writing the whole record back.
 */
#include "saves/save_settings.h"

#include "common/safe_path.h"
#include "saves/backup_store.h"
#include "saves/save_roots.h"

namespace vmq {

Result<void> set_save_roots(const std::filesystem::path& store, const std::vector<std::string>& roots) {
    if (restore_pending(store))
        return fail(std::string(recover_before_roots_text));
    // Runs before validate_save_roots, which creates the store folder, so a root refused here
    // leaves the disk untouched.
    for (const std::string& root : roots) {
        if (Result<void> checked = check_path_argument(root); !checked.ok())
            return checked;
    }
    Result<std::vector<std::string>> canonical = validate_save_roots(store, roots);
    if (!canonical.ok())
        return canonical.err();
    for (const std::string& root : canonical.value()) {
        Result<void> swappable = check_swappable_root(root);
        if (!swappable.ok())
            return swappable;
    }
    // Loaded only after every root has passed, because this call may set a damaged record aside
    // and a refused change should not do that.
    Result<Config> config = load_config_for_change(store);
    if (!config.ok())
        return config.err();
    return write_config(config_folder(store), Config{std::move(canonical).value(), config->automatic});
}

Result<void> set_automatic_backups(const std::filesystem::path& store, bool enabled) {
    Result<Config> config = load_config_for_change(store);
    if (!config.ok())
        return config.err();
    return write_config(config_folder(store), Config{std::move(config->roots), enabled});
}

} // namespace vmq
