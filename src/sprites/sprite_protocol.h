#pragma once
// The sprite:// scheme: sprite images and Live2D files of a game, from the user's
// sprite folder for it when there is one, else from the installed game (a loose
// file under its game folder, reached without following links, or a member of its
// images.rpa). A sprite folder serves only sprite assets (is_sprite_asset); an
// install serves any of its game files. Every answer is 200 with the file or an
// empty 404; nothing is written. The file is not read here: the answer holds it
// open (SchemeResponse::file) and is read a piece at a time as it is sent, so a
// file of any size costs a bounded buffer, in the launcher and on its way out.

#include "core/app.h"
#include "core/uri_scheme.h"
#include "rpa/archive_index_cache.h"

#include <string_view>

namespace vmq {

// The only origin these answers are shared with: the launcher's own pages.
inline constexpr std::string_view sprite_allowed_origin = "app://localhost";

// By the exact, case-sensitive ending of the requested path.
std::string_view sprite_content_type(std::string_view path);

// Answers one request; GET only. It opens files and may decode an archive index,
// so call it off the UI thread. Decoded indexes are kept in the cache.
SchemeResponse serve_sprite_request(const App& app, const SchemeRequest& request, ArchiveIndexCache& indexes);

// The answer to a request whose serving failed unexpectedly (it threw): an empty 500.
SchemeResponse sprite_failure();

// The sprite scheme's handler, as the window and the headless runner install it:
// each request is served on the task pool and its answer handed to the responder
// from there, sprite_failure() when the serving throws, so every request is
// answered. The handler owns the cache of decoded indexes its requests share; a
// request still running keeps it alive.
SchemeHandler sprite_scheme_handler(const App& app);

} // namespace vmq
