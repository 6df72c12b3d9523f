#pragma once
// Limits on what the site's replies can make the launcher hold and hand to the
// pages. A real catalogue never comes near them; a hostile or broken site (twenty
// thousand games, a title of ten megabytes) is cut down to them as the library,
// the calendar and the reviews are decoded, and every cut is told in a log line.
// Before that, every reply read whole stops being read once it passes the size
// of its kind, so an endless body costs no more memory than that.
//
// A text over its limit is cut at a character boundary, except a text that names
// something (a slug, a version, an address), which cutting would turn into another
// name: such a game is dropped, such a version or address left out. Lists keep
// their first elements, and a library keeps its first games.

#include "records/calendar.h"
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
    std::size_t name = 256;             // slug, version, platform, distribution, each version listed
    std::size_t short_text = 1024;      // title, display version, dates, package names, link names
    std::size_t address = 8192;         // cover, banner, screenshots, store links
    std::size_t long_text = 256u << 10; // description, changelog, patch notes
    std::size_t list = 100;             // screenshots, store links
    std::size_t versions = 1000;        // versions listed, version aliases
    std::size_t platforms = 16;
    // Reviews of one game.
    std::size_t reviews = 10'000;
    std::size_t own_reviews = 100;
    std::size_t distribution = 100;
    std::size_t review_text = 64u << 10;
    std::size_t reviews_text = 32u << 20; // every text of every review kept, in bytes
    // The calendar: its entries take the library's limits for their names, short
    // texts and cover addresses.
    std::size_t calendar_entries = 20'000;
    std::size_t calendar_text = 16u << 20; // every text of every entry kept, in bytes

    // Whole replies as they arrive, in bytes. Where decoded bounds exist the limit
    // is four times them: JSON may spell a character in six bytes ("\u00e9").
    std::size_t profile_reply = 1u << 20;
    std::size_t library_reply = 4 * library_text;
    std::size_t calendar_reply = 4 * calendar_text;
    std::size_t reviews_reply = 4 * reviews_text;
    std::size_t sprites_reply = 16u << 20;  // checked before its charset is decoded
    std::size_t manifest_reply = 64u << 20; // a version of some hundred thousand files
    std::size_t sign_reply = 4u << 20;      // addresses for one batch of paths
    std::size_t release_reply = 1u << 20;   // the launcher's release document
    std::size_t small_reply = 1u << 20;     // pairing, the answer to a posted review
};

inline constexpr ReplyBounds reply_bounds{};

// Brings the library within the bounds; answers one log line per kind of cut
// (none when nothing was cut).
std::vector<std::string> bound_library(std::vector<Game>& games, const ReplyBounds& bounds = reply_bounds);

// The same for the calendar's entries.
std::vector<std::string> bound_calendar(std::vector<CalendarEntry>& entries,
                                        const ReplyBounds& bounds = reply_bounds);

// The same for the reviews of one game.
std::vector<std::string> bound_reviews(LauncherReviews& reviews, const ReplyBounds& bounds = reply_bounds);

} // namespace vmq
