#include "sprites/sprite_protocol.h"

#include "core/app.h"
#include "core/tasks.h"
#include "engine/install_records.h"
#include "rpa/archive_file.h"
#include "sprites/sprite_roots.h"
#include "sprites/sprite_url.h"

#include <memory>
#include <string>
#include <utility>

namespace fs = std::filesystem;

namespace vmq {
namespace {

constexpr std::string_view sprites_folder_prefix = "images/sprites/";

SchemeResponse not_found() {
    return SchemeResponse{404, {}, {}};
}

SchemeResponse found(std::string_view path, std::vector<std::uint8_t> body) {
    return SchemeResponse{200,
                          {{"content-type", std::string(sprite_content_type(path))},
                           {"cache-control", "no-store"},
                           {"access-control-allow-origin", std::string(sprite_allowed_origin)}},
                          std::move(body)};
}

std::optional<std::vector<std::uint8_t>> read_sprite_asset(const fs::path& root, std::string_view path) {
    if (!is_sprite_asset(path))
        return std::nullopt;
    return read_file_under(root, path);
}

// A sprite folder answers alone: the installed game is never consulted.
std::optional<std::vector<std::uint8_t>> read_from_root(const fs::path& root, std::string_view path) {
    if (auto bytes = read_sprite_asset(root, path))
        return bytes;
    if (!path.starts_with(sprites_folder_prefix))
        return std::nullopt;
    return read_sprite_asset(root, path.substr(sprites_folder_prefix.size()));
}

// Only the first install of the slug, whatever its platform, is tried: any member
// of its "images.rpa" or any regular file below its game folder, reached without
// following a link (read_archive_file), so nothing outside the game is served.
std::optional<std::vector<std::uint8_t>> read_from_install(const App& app, const std::string& slug,
                                                           std::string_view path,
                                                           ArchiveIndexCache& indexes) {
    const auto records_path = installed_records_path(app);
    if (!records_path.ok())
        return std::nullopt;
    for (const InstallRecord& record : read_install_records(records_path.value())) {
        if (record.slug == slug)
            return read_archive_file(record.install_path, "images.rpa", path, indexes);
    }
    return std::nullopt;
}

} // namespace

std::string_view sprite_content_type(std::string_view path) {
    if (path.ends_with(".webp"))
        return "image/webp";
    if (path.ends_with(".png"))
        return "image/png";
    if (path.ends_with(".json"))
        return "application/json";
    return "application/octet-stream";
}

SchemeResponse serve_sprite_request(const App& app, const SchemeRequest& request,
                                    ArchiveIndexCache& indexes) {
    if (request.method != "GET")
        return not_found();
    const auto address = split_sprite_url(request.uri);
    if (!address)
        return not_found();
    const auto data_dir = resolve_app_data_dir(app);
    if (!data_dir.ok())
        return not_found();
    const auto root = sprite_root_for(data_dir.value(), address->slug);
    auto bytes = root ? read_from_root(*root, address->path)
                      : read_from_install(app, address->slug, address->path, indexes);
    if (!bytes)
        return not_found();
    return found(address->path, std::move(*bytes));
}

SchemeHandler sprite_scheme_handler(const App& app) {
    auto indexes = std::make_shared<ArchiveIndexCache>();
    return [&app, indexes](SchemeRequest request, SchemeResponder respond) {
        app.tasks->spawn([&app, indexes, request = std::move(request), respond = std::move(respond)] {
            respond(serve_sprite_request(app, request, *indexes));
        });
    };
}

} // namespace vmq
