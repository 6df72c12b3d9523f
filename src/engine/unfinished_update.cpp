#include "engine/unfinished_update.h"

#include "common/file_io.h"
#include "common/file_system.h"
#include "common/os_error.h"
#include "json/codec.h"

#include <system_error>

namespace vmq {

Result<void> note_update_start(const std::filesystem::path& folder, std::string_view version) {
    const std::optional<GameMarker> finished = read_game_marker(folder);
    const bool changes_version = finished && finished->version != version;
    if (!changes_version && !unfinished_update(folder))
        return ok();
    return replace_file(folder / kUpdatingRecord, json::to_json(std::string(version)));
}

std::optional<std::string> unfinished_update(const std::filesystem::path& folder) {
    Result<std::optional<std::string>> text = read_file(folder / kUpdatingRecord);
    if (!text.ok())
        return std::string();
    if (!text.value())
        return std::nullopt;
    auto version = json::read_json<std::string>(*text.value());
    return version.ok() ? version.value() : std::string();
}

Result<void> note_update_done(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::remove(folder / kUpdatingRecord, ec)) {
        if (ec)
            return fail(os_error_text(ec));
        return ok();
    }
    return flush_folder(folder);
}

} // namespace vmq
