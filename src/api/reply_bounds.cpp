/*
 * Trims decoded library, calendar and review records in place until they fit the given bounds, and
 * returns one text line for each kind of cut. The three entry points share one order: lists are
 * shortened by count, then the texts inside the remaining elements are cut or the element is
 * dropped, and last the elements are kept in order while a byte budget lasts. The budget has to
 * come last, because it measures the texts as they stand after cutting. A tally object made for
 * each call collects the cuts, so no state passes between calls.
 */
#include "api/reply_bounds.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

namespace vmq {
namespace {

// How often each kind of cut happened, told once per kind.
class Cuts {
  public:
    explicit Cuts(std::string what) : what_(std::move(what)) {}

    void count(const std::string& kind, std::size_t n = 1) {
        // The guard keeps a zero from creating an entry: operator[] would insert the kind, and
        // lines() would then report a cut that never happened. drop_if relies on this, for it
        // passes its count untested.
        if (n > 0)
            counts_[kind] += n;
    }

    // Lines come out sorted by the text of their kind, as the map holds them, not in the order of
    // the cuts. Three games over the default count give "the site's library: games beyond the
    // first 20000 dropped (3)".
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const auto& [kind, n] : counts_)
            out.push_back(what_ + ": " + kind + " (" + std::to_string(n) + ")");
        return out;
    }

  private:
    std::string what_;
    std::map<std::string, std::size_t> counts_;
};

// At most `limit` bytes, cut before a UTF-8 continuation byte so no character is split.
void cut_text(std::string& text, std::size_t limit, const char* field, Cuts& cuts) {
    if (text.size() <= limit)
        return;
    // text[end] is the first byte to go, and it exists because the size exceeds the limit. While
    // it is a continuation byte the cut would fall inside a character, so end steps back to the
    // byte that starts it. With limit 4 and "abc" followed by the bytes C3 A9, text[4] is A9, end
    // becomes 3 and "abc" remains.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    cuts.count(std::string(field) + " cut to " + std::to_string(limit) + " bytes");
}

template <class T> void keep_first(std::vector<T>& list, std::size_t limit, const char* field, Cuts& cuts) {
    if (list.size() <= limit)
        return;
    // Counted before the resize, while size() still tells how many elements there were: 120
    // elements with a limit of 100 count 20.
    cuts.count(std::string(field) + " beyond the first " + std::to_string(limit) + " dropped",
               list.size() - limit);
    list.resize(limit);
}

// Drops the elements for which `too_long` holds.
template <class T, class F> void drop_if(std::vector<T>& list, F too_long, const char* what, Cuts& cuts) {
    // remove_if moves the kept elements to the front in their old order and returns where they
    // end. The count is taken before erase, which invalidates that iterator.
    const auto kept = std::remove_if(list.begin(), list.end(), too_long);
    cuts.count(what, static_cast<std::size_t>(list.end() - kept));
    list.erase(kept, list.end());
}

// A map keeps the entries of its first `limit` keys in byte order, so that the
// same reply keeps the same entries.
template <class M> void keep_first_keys(M& map, std::size_t limit, const char* field, Cuts& cuts) {
    if (map.size() <= limit)
        return;
    // The keys are copied and sorted here so that the choice does not depend on the map's own
    // iteration order, and so that erasing does not disturb a walk over the map.
    std::vector<std::string> keys;
    for (const auto& entry : map)
        keys.push_back(entry.first);
    std::sort(keys.begin(), keys.end());
    for (std::size_t i = limit; i < keys.size(); ++i)
        map.erase(keys[i]);
    // keys still has its full length here, while the map has already shrunk to the limit.
    cuts.count(std::string(field) + " beyond the first " + std::to_string(limit) + " dropped",
               keys.size() - limit);
}

// Counts bytes of text only, not the memory of the containers around them. keep_within charges
// this sum to the library's budget, so a text that is not added here is not limited by it.
std::size_t text_size(const Game& g) {
    std::size_t n = g.slug.size() + g.title.size() + g.version.size() + g.distribution.size() +
                    g.display_version.size() + g.platform.size() + g.android_package.size() +
                    g.android_version_name.size() + g.updated_at.size() + g.description.size() +
                    g.cover.size() + g.banner.size() + g.changelog.size() + g.patch_notes.size();
    for (const auto& [name, unused] : g.platforms)
        n += name.size();
    for (const std::string& s : g.screenshots)
        n += s.size();
    for (const StoreLink& link : g.store_links)
        n += link.name.size() + link.url.size();
    if (g.pending)
        n += g.pending->version.size();
    for (const std::string& v : g.versions_newest_first)
        n += v.size();
    for (const auto& [alias, version] : g.version_aliases)
        n += alias.size() + version.size();
    return n;
}

// False when the game must go: one of the texts that name it is too long to keep.
bool bound_game(Game& g, const ReplyBounds& b, Cuts& cuts) {
    // Tested before anything is cut, so a dropped game adds just this one count and none for its
    // other texts.
    if (std::max({g.slug.size(), g.version.size(), g.platform.size(), g.distribution.size()}) > b.name) {
        cuts.count("games whose slug, version, platform or distribution is longer than " +
                   std::to_string(b.name) + " bytes dropped");
        return false;
    }
    cut_text(g.title, b.short_text, "titles", cuts);
    cut_text(g.display_version, b.short_text, "display versions", cuts);
    cut_text(g.android_package, b.short_text, "package names", cuts);
    cut_text(g.android_version_name, b.short_text, "package version names", cuts);
    cut_text(g.updated_at, b.short_text, "update dates", cuts);
    cut_text(g.description, b.long_text, "descriptions", cuts);
    cut_text(g.changelog, b.long_text, "changelogs", cuts);
    cut_text(g.patch_notes, b.long_text, "patch notes", cuts);

    const auto long_address = [&](const std::string& url) { return url.size() > b.address; };
    const std::string address_dropped = " longer than " + std::to_string(b.address) + " bytes dropped";
    // Both addresses share one kind, so a game that loses its cover and its banner adds two to the
    // same line. The game itself stays.
    for (std::string* url : {&g.cover, &g.banner}) {
        if (long_address(*url)) {
            url->clear();
            cuts.count("cover or banner addresses" + address_dropped);
        }
    }
    // The count limit comes first, so later elements do not move up to replace those dropped for
    // length. Of 120 screenshots with two overlong ones among the first 100, 98 remain.
    keep_first(g.screenshots, b.list, "screenshots", cuts);
    drop_if(g.screenshots, long_address, ("screenshot addresses" + address_dropped).c_str(), cuts);
    keep_first(g.store_links, b.list, "store links", cuts);
    // An overlong address takes the whole link with it; the names are cut afterwards, on the links
    // that stay.
    drop_if(
        g.store_links, [&](const StoreLink& link) { return long_address(link.url); },
        ("store links whose address is" + address_dropped).c_str(), cuts);
    for (StoreLink& link : g.store_links)
        cut_text(link.name, b.short_text, "store link names", cuts);

    const auto long_name = [&](const std::string& name) { return name.size() > b.name; };
    const std::string name_dropped = " longer than " + std::to_string(b.name) + " bytes dropped";
    if (g.pending && long_name(g.pending->version)) {
        g.pending.reset();
        cuts.count("announced versions" + name_dropped);
    }
    keep_first(g.versions_newest_first, b.versions, "versions listed", cuts);
    drop_if(g.versions_newest_first, long_name, ("versions listed" + name_dropped).c_str(), cuts);
    // Unlike the lists above, overlong entries go before the count limit here, so they use up none
    // of its places. One overlong side, alias or version, is enough to drop the pair.
    std::erase_if(g.version_aliases, [&](const auto& entry) {
        const bool drop = long_name(entry.first) || long_name(entry.second);
        if (drop)
            cuts.count("version aliases" + name_dropped);
        return drop;
    });
    keep_first_keys(g.version_aliases, b.versions, "version aliases", cuts);
    std::erase_if(g.platforms, [&](const auto& entry) {
        const bool drop = long_name(entry.first);
        if (drop)
            cuts.count("platform names" + name_dropped);
        return drop;
    });
    keep_first_keys(g.platforms, b.platforms, "platforms", cuts);
    return true;
}

std::size_t text_size(const ReviewItem& r) {
    return r.author.size() + r.review_text.size() + r.game_version.size() + r.perspective.size();
}

std::size_t text_size(const MyReview& r) {
    return r.version.size() + r.display_version.size() + r.review_text.size() + r.perspective.size();
}

// With the default bounds a bounded entry holds at most 10,752 bytes: two names of 256, two short
// texts of 1,024 and an address of 8,192. The budget of 16 MiB can therefore run out well before
// 20,000 entries.
std::size_t text_size(const CalendarEntry& e) {
    return e.date.size() + e.game_slug.size() + e.title.size() + e.version.size() + e.cover_url.size();
}

// Keeps the items, in order, while their texts fit in what `budget` (of `limit`
// bytes at first) has left.
template <class T>
void keep_within(std::vector<T>& items, std::size_t& budget, std::size_t limit, const char* field,
                 Cuts& cuts) {
    std::size_t kept = 0;
    for (; kept < items.size(); ++kept) {
        const std::size_t size = text_size(items[kept]);
        // Stops at the first item that does not fit, even where a smaller one follows, so the
        // result is an unbroken head of the list. With a budget of 10 and sizes 4, 5, 3 and 1, the
        // first two stay and the last two go.
        if (size > budget)
            break;
        budget -= size;
    }
    // The limit serves only this message; the shift turns bytes into whole MiB, so 64u << 20
    // prints as 64.
    if (kept < items.size())
        cuts.count(std::string(field) + " beyond " + std::to_string(limit >> 20) + " MiB of text dropped",
                   items.size() - kept);
    items.resize(kept);
}

// False when the entry must go: its slug or version is too long to keep.
bool bound_calendar_entry(CalendarEntry& e, const ReplyBounds& b, Cuts& cuts) {
    if (std::max(e.game_slug.size(), e.version.size()) > b.name) {
        cuts.count("entries whose slug or version is longer than " + std::to_string(b.name) +
                   " bytes dropped");
        return false;
    }
    cut_text(e.title, b.short_text, "titles", cuts);
    cut_text(e.date, b.short_text, "dates", cuts);
    if (e.cover_url.size() > b.address) {
        e.cover_url.clear();
        cuts.count("cover addresses longer than " + std::to_string(b.address) + " bytes dropped");
    }
    return true;
}

} // namespace

std::vector<std::string> bound_calendar(std::vector<CalendarEntry>& entries, const ReplyBounds& bounds) {
    Cuts cuts("the site's calendar");
    keep_first(entries, bounds.calendar_entries, "entries", cuts);
    std::erase_if(entries, [&](CalendarEntry& e) { return !bound_calendar_entry(e, bounds, cuts); });
    std::size_t budget = bounds.calendar_text;
    keep_within(entries, budget, bounds.calendar_text, "entries", cuts);
    return cuts.lines();
}

std::vector<std::string> bound_library(std::vector<Game>& games, const ReplyBounds& bounds) {
    Cuts cuts("the site's library");
    keep_first(games, bounds.games, "games", cuts);
    // The games that stay have been shortened by now, so a title of ten megabytes is charged to
    // the budget below as at most 1,024 bytes.
    std::erase_if(games, [&](Game& g) { return !bound_game(g, bounds, cuts); });
    std::size_t budget = bounds.library_text;
    keep_within(games, budget, bounds.library_text, "games", cuts);
    return cuts.lines();
}

std::vector<std::string> bound_reviews(LauncherReviews& reviews, const ReplyBounds& bounds) {
    Cuts cuts("the site's reviews");
    keep_first(reviews.reviews, bounds.reviews, "reviews", cuts);
    keep_first(reviews.mine, bounds.own_reviews, "own reviews", cuts);
    keep_first(reviews.distribution, bounds.distribution, "rating counts", cuts);
    for (ReviewItem& r : reviews.reviews) {
        cut_text(r.author, bounds.short_text, "author names", cuts);
        cut_text(r.game_version, bounds.short_text, "review versions", cuts);
        cut_text(r.perspective, bounds.short_text, "perspectives", cuts);
        cut_text(r.review_text, bounds.review_text, "review texts", cuts);
    }
    drop_if(
        reviews.mine, [&](const MyReview& r) { return r.version.size() > bounds.name; },
        ("own reviews whose version is longer than " + std::to_string(bounds.name) + " bytes dropped")
            .c_str(),
        cuts);
    for (MyReview& r : reviews.mine) {
        cut_text(r.display_version, bounds.short_text, "review versions", cuts);
        cut_text(r.perspective, bounds.short_text, "perspectives", cuts);
        cut_text(r.review_text, bounds.review_text, "review texts", cuts);
    }
    // One budget serves both lists, and the own reviews draw on it first, so the other reviews
    // cannot crowd them out. If the own reviews take 1 MiB of the default 32, the rest have 31
    // left, though their log line still names 32.
    std::size_t budget = bounds.reviews_text;
    keep_within(reviews.mine, budget, bounds.reviews_text, "own reviews", cuts);
    keep_within(reviews.reviews, budget, bounds.reviews_text, "reviews", cuts);
    return cuts.lines();
}

} // namespace vmq
