#pragma once
// Limits on what the site's library and reviews can make the launcher hold and
// hand to the pages. A real catalogue never comes near them; a hostile or broken
// site (twenty thousand games, a title of ten megabytes) is cut down to them as
// the reply is decoded, and every cut is told in a log line.
//
// A text over its limit is cut at a character boundary, except a text that names
// something (a slug, a version, an address), which cutting would turn into another
// name: such a game is dropped, such a version or address left out. Lists keep
// their first elements, and a library keeps its first games.

#include "records/game.h"
#include "records/reviews.h"

#include <cstddef>
#include <string>
#include <vector>

namespace vmq {

struct ReplyBounds {
    // A library.
    std::size_t games = 20'000;
    std::size_t library_text = 64u << 20; // every text of every game kept, in bytes
    // One game.
    std::size_t name = 256;          // slug, version, platform, distribution, each version listed
    std::size_t short_text = 1024;   // title, display version, dates, package names, link names
    std::size_t address = 8192;      // cover, banner, screenshots, store links
    std::size_t long_text = 256u << 10; // description, changelog, patch notes
    std::size_t list = 100;          // screenshots, store links
    std::size_t versions = 1000;     // versions listed, version aliases
    std::size_t platforms = 16;
    // Reviews of one game.
    std::size_t reviews = 10'000;
    std::size_t own_reviews = 100;
    std::size_t distribution = 100;
    std::size_t review_text = 64u << 10;
    std::size_t reviews_text = 32u << 20; // every text of every review kept, in bytes
};

inline constexpr ReplyBounds reply_bounds{};

// Brings the library within the bounds; answers one log line per kind of cut
// (none when nothing was cut).
std::vector<std::string> bound_library(std::vector<Game>& games, const ReplyBounds& bounds = reply_bounds);

// The same for the reviews of one game.
std::vector<std::string> bound_reviews(LauncherReviews& reviews, const ReplyBounds& bounds = reply_bounds);

} // namespace vmq
