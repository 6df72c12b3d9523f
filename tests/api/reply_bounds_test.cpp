// The bounds on the site's library, calendar and reviews, made small so each cut shows:
// texts cut at a character boundary, names never cut (their game or entry goes
// instead), lists and maps kept to their first elements, and the text budget.

#include "api/reply_bounds.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vmq {
namespace {

// The text budgets (200, 30 and 40 bytes) are wide enough to stay out of the way unless a test
// lowers them; the other bounds are small enough for short literals to break. The numbers come
// back in the expected lines (name = 8 gives "longer than 8 bytes"), so a change here changes the
// texts the tests must match.
ReplyBounds small() {
    ReplyBounds b;
    b.games = 3;
    b.library_text = 200;
    b.name = 8;
    b.short_text = 5;
    b.address = 12;
    b.long_text = 6;
    b.list = 2;
    b.versions = 2;
    b.platforms = 1;
    b.reviews = 2;
    b.own_reviews = 1;
    b.distribution = 3;
    b.review_text = 4;
    b.reviews_text = 30;
    b.calendar_entries = 3;
    b.calendar_text = 40;
    return b;
}

Game game(std::string slug) {
    Game g;
    g.slug = std::move(slug);
    g.version = "1";
    g.distribution = "bundle";
    return g;
}

TEST(ReplyBounds, GamesAreCutDownOrDropped) {
    // Three of these four games go: the 17-byte slug and, further down, a 9-byte version break the
    // name bound of 8, and "d" is fourth where 3 are allowed. The count applies to the list as
    // given, so "d" does not move up when two games before it go.
    std::vector<Game> games = {game("a"), game("far-too-long-slug"), game("c"), game("d")};
    // This reference is read again after bound_library, so the test relies on the vector being
    // shrunk in place with its first game still in the same storage.
    Game& a = games[0];
    a.title = "abcd\xC3\xA9";                               // 6 bytes: the cut must not split the "é"
    a.description = "\xE6\x97\xA5\xE6\x97\xA5\xE6\x97\xA5"; // three 3-byte characters
    a.cover = "https://x/too/long";
    a.banner = "https://x/b";
    // The third address is short enough but is still lost: the first 2 are taken before the
    // lengths are looked at, and the second of those is too long, so one screenshot remains.
    a.screenshots = {"https://x/1", "https://x/far/too/long", "https://x/3"};
    a.store_links = {{"Store name", "https://s/1"}, {"b", "https://s/far/too/long"}};
    a.versions_newest_first = {"3", "2", "1"};
    // For aliases the length rule comes first: "long-alias" (10 bytes) goes, then the first 2 of
    // the remaining three are kept by key, "a" and "b". Key order makes the result independent of
    // how the unordered map iterates; for the same reason "mac" is kept over "pc" below.
    a.version_aliases = {{"c", "3"}, {"a", "1"}, {"b", "2"}, {"long-alias", "1"}};
    a.platforms = {{"pc", true}, {"mac", false}};
    // A pending version over the name bound is only cleared, while a current version over it costs
    // the whole game, as games[2] shows.
    a.pending = PendingVersion{"9.9.9-long", 1, std::nullopt};
    games[2].version = "123456789";

    const std::vector<std::string> lines = bound_library(games, small());
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(a.slug, "a");
    EXPECT_EQ(a.title, "abcd");
    EXPECT_EQ(a.description, "\xE6\x97\xA5\xE6\x97\xA5");
    EXPECT_EQ(a.cover, "");
    EXPECT_EQ(a.banner, "https://x/b");
    EXPECT_EQ(a.screenshots, (std::vector<std::string>{"https://x/1"}));
    ASSERT_EQ(a.store_links.size(), 1u);
    EXPECT_EQ(a.store_links[0].name, "Store");
    EXPECT_EQ(a.versions_newest_first, (std::vector<std::string>{"3", "2"}));
    EXPECT_EQ(a.version_aliases, (std::unordered_map<std::string, std::string>{{"a", "1"}, {"b", "2"}}));
    EXPECT_EQ(a.platforms, (std::unordered_map<std::string, bool>{{"mac", false}}));
    EXPECT_FALSE(a.pending.has_value());
    // Each rule that cut something gives one line with its count in brackets, and the lines come
    // sorted by text. The slug and the version share one rule, hence its (2).
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "the site's library: announced versions longer than 8 bytes dropped (1)",
                         "the site's library: cover or banner addresses longer than 12 bytes dropped (1)",
                         "the site's library: descriptions cut to 6 bytes (1)",
                         "the site's library: games beyond the first 3 dropped (1)",
                         "the site's library: games whose slug, version, platform or distribution is longer "
                         "than 8 bytes dropped (2)",
                         "the site's library: platforms beyond the first 1 dropped (1)",
                         "the site's library: screenshot addresses longer than 12 bytes dropped (1)",
                         "the site's library: screenshots beyond the first 2 dropped (1)",
                         "the site's library: store link names cut to 5 bytes (1)",
                         "the site's library: store links whose address is longer than 12 bytes dropped (1)",
                         "the site's library: titles cut to 5 bytes (1)",
                         "the site's library: version aliases beyond the first 2 dropped (1)",
                         "the site's library: version aliases longer than 8 bytes dropped (1)",
                         "the site's library: versions listed beyond the first 2 dropped (1)",
                     }));
}

TEST(ReplyBounds, TheLibrarysTextBudgetKeepsTheFirstGames) {
    std::vector<Game> games = {game("a"), game("b"), game("c")};
    for (Game& g : games)
        g.changelog = "12345"; // with slug, version, distribution and platform: 15 bytes a game
    ReplyBounds b = small();
    b.library_text = 30;
    // At 15 bytes a game, two games reach the budget of 30 exactly and stay, while a third would
    // make 45. The budget is printed in whole MiB, so 30 bytes reads as 0.
    EXPECT_EQ(bound_library(games, b),
              std::vector<std::string>{"the site's library: games beyond 0 MiB of text dropped (1)"});
    EXPECT_EQ(games.size(), 2u);
    // A second pass over the kept games finds nothing more to cut, so it reports no lines.
    EXPECT_TRUE(bound_library(games, b).empty());
}

TEST(ReplyBounds, ReviewsAreCutDownOrDropped) {
    LauncherReviews r;
    r.reviews = {
        {"author", 5, "long text", "1", "p", 0}, {"b", 4, "ok", "1", "p", 0}, {"c", 3, "x", "1", "p", 0}};
    // The second own review breaks both the count of 1 and the name bound of 8, but the count is
    // applied first, so no line about its version is expected.
    r.mine = {{"1", "", 4, "mine", "p"}, {"far-too-long", "", 5, "t", "p"}};
    r.distribution = {1, 2, 3, 4, 5};
    const std::vector<std::string> lines = bound_reviews(r, small());
    ASSERT_EQ(r.reviews.size(), 2u);
    EXPECT_EQ(r.reviews[0].author, "autho");
    EXPECT_EQ(r.reviews[0].review_text, "long");
    ASSERT_EQ(r.mine.size(), 1u);
    EXPECT_EQ(r.mine[0].version, "1");
    EXPECT_EQ(r.distribution, (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "the site's reviews: author names cut to 5 bytes (1)",
                         "the site's reviews: own reviews beyond the first 1 dropped (1)",
                         "the site's reviews: rating counts beyond the first 3 dropped (2)",
                         "the site's reviews: review texts cut to 4 bytes (1)",
                         "the site's reviews: reviews beyond the first 2 dropped (1)",
                     }));
}

// The calendar follows the library's rules: names never cut (the entry goes),
// texts cut, long covers left out, the first entries kept, then the text budget.
TEST(ReplyBounds, CalendarEntriesAreCutDownOrDropped) {
    const auto entry = [](std::string slug, std::string title, std::string cover = "") {
        CalendarEntry e;
        e.date = "2026";
        e.game_slug = std::move(slug);
        e.title = std::move(title);
        e.version = "1";
        e.cover_url = std::move(cover);
        return e;
    };
    std::vector<CalendarEntry> entries = {
        entry("a", "Title is long", "https://x/a.png"),
        entry("slug-too-long", "T"),
        entry("b", "T"),
        entry("c", "T", "https://x/c"),
        entry("d", "T"),
    };
    ReplyBounds b = small();
    // The budget counts texts as they stand after the cuts. "a" comes to 4 + 1 + 5 + 1 = 11 and
    // fits in 15; with its uncut 13-byte title it would be 19 and go as well. Adding "b" would
    // give 18.
    b.calendar_text = 15;
    const auto lines = bound_calendar(entries, b);
    // "c" and "d" are past the first three; the long slug goes; "a" keeps 11 bytes of
    // text (date, slug, cut title, version), which leaves too little for "b" (7).
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].game_slug, "a");
    EXPECT_EQ(entries[0].title, "Title");
    EXPECT_EQ(entries[0].cover_url, "");
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "the site's calendar: cover addresses longer than 12 bytes dropped (1)",
                  "the site's calendar: entries beyond 0 MiB of text dropped (1)",
                  "the site's calendar: entries beyond the first 3 dropped (2)",
                  "the site's calendar: entries whose slug or version is longer than 8 bytes dropped (1)",
                  "the site's calendar: titles cut to 5 bytes (1)",
              }));
}

} // namespace
} // namespace vmq
