#include "sprites/sprite_protocol.h"

#include "common/log.h"
#include "core/app.h"
#include "core/tasks.h"
#include "engine/install_records.h"
#include "rpa/archive_file.h"
#include "sprites/sprite_roots.h"
#include "sprites/sprite_url.h"

#include <exception>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace fs = std::filesystem;

namespace vmq {
namespace {

constexpr std::string_view sprites_folder_prefix = "images/sprites/";

SchemeResponse not_found() {
    return SchemeResponse{404, {}, {}};
}

SchemeResponse found(std::string_view path, SchemeFileBody body) {
    return SchemeResponse{200,
                          {{"content-type", std::string(sprite_content_type(path))},
                           {"cache-control", "no-store"},
                           {"access-control-allow-origin", std::string(sprite_allowed_origin)}},
                          {},
                          std::move(body)};
}

// A whole open regular file, at the size it has now.
std::optional<SchemeFileBody> whole(UniqueFd file) {
    struct stat st {};
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    SchemeFileBody body;
    body.file = std::make_shared<const UniqueFd>(std::move(file));
    body.length = static_cast<std::uint64_t>(st.st_size);
    return body;
}

std::optional<SchemeFileBody> open_sprite_asset(const fs::path& root, std::string_view path) {
    if (!is_sprite_asset(path))
        return std::nullopt;
    return whole(open_file_under(root, path));
}

// A sprite folder answers alone: the installed game is never consulted.
std::optional<SchemeFileBody> open_from_root(const fs::path& root, std::string_view path) {
    if (auto body = open_sprite_asset(root, path))
        return body;
    if (!path.starts_with(sprites_folder_prefix))
        return std::nullopt;
    return open_sprite_asset(root, path.substr(sprites_folder_prefix.size()));
}

// Only the first install of the slug, whatever its platform, is tried: any member
// of its "images.rpa" or any regular file below its game folder, reached without
// following a link (open_archive_file), so nothing outside the game is served. A
// member is stored plain in the archive (RPA has no compression), so it is sent
// from there as a loose file is: its prefix, then its range of the archive.
std::optional<SchemeFileBody> open_from_install(const App& app, const std::string& slug,
                                                std::string_view path, ArchiveIndexCache& indexes) {
    const auto records_path = installed_records_path(app);
    if (!records_path.ok())
        return std::nullopt;
    for (const InstallRecord& record : read_install_records(records_path.value())) {
        if (record.slug != slug)
            continue;
        auto opened = open_archive_file(record.install_path, "images.rpa", path, indexes);
        if (!opened)
            return std::nullopt;
        if (!opened->member)
            return whole(std::move(opened->file));
        const ArchiveEntry& member = *opened->member;
        SchemeFileBody body;
        body.prefix.assign(member.prefix.begin(), member.prefix.end());
        body.file = std::make_shared<const UniqueFd>(std::move(opened->file));
        body.offset = member.offset;
        body.length = member.length - member.prefix.size();
        return body;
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
    auto body = root ? open_from_root(*root, address->path)
                     : open_from_install(app, address->slug, address->path, indexes);
    if (!body)
        return not_found();
    return found(address->path, std::move(*body));
}

SchemeHandler sprite_scheme_handler(const App& app) {
    auto indexes = std::make_shared<ArchiveIndexCache>();
    return [&app, indexes](SchemeRequest request, SchemeResponder respond) {
        app.tasks->spawn([&app, indexes, request = std::move(request), respond = std::move(respond)] {
            // Every request is answered: a failure that escapes the serving as a 500,
            // rather than leaving the page waiting for an answer that never comes.
            SchemeResponse response;
            try {
                response = serve_sprite_request(app, request, *indexes);
            } catch (const std::exception& e) {
                log_line("sprite request " + request.uri + " failed: " + e.what());
                response = sprite_failure();
            } catch (...) {
                log_line("sprite request " + request.uri + " failed");
                response = sprite_failure();
            }
            respond(std::move(response));
        });
    };
}

SchemeResponse sprite_failure() {
    return SchemeResponse{500, {}, {}};
}

} // namespace vmq
