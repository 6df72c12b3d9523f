/*
 * Defines the catalogue record and the table that maps it to JSON. Reading and writing both go by
 * that table, whose order also gives the field numbers, while the member initialisers supply what
 * a source leaves out. Adding a field thus takes a member, a row in the table and a look at the
 * number range stated for the field index.
 */
#pragma once
// One game of the site's catalogue as one account sees it on one platform.

#include "common/result.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/value.h"
#include "json/writer.h"
#include "records/store_link.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace vmq {

// The platform of a game, install or marker that does not name one: "pc".
std::string default_platform();

// A default-constructed game is locked, on the default platform and otherwise empty or zero.
struct Game {
    std::string slug;
    std::string title;
    std::int64_t required_tier = 0;
    std::string version;
    std::string distribution;
    std::string display_version;
    bool unlocked = false;
    // The initialiser matters when reading: the key is defaulted, so a game that does not name its
    // platform ends up as "pc" and not as an empty text.
    std::string platform = default_platform();
    std::unordered_map<std::string, bool> platforms;
    std::string android_package;
    std::string android_version_name;
    bool completed = false;
    bool is_ntr = false;
    std::int64_t ntr_level = 0;
    std::int64_t display_order = 0;
    std::string updated_at;
    std::string description;
    std::string cover;
    std::string banner;
    std::vector<std::string> screenshots;
    std::string changelog;
    std::string patch_notes;
    std::vector<StoreLink> store_links;
    // Absence is a state of its own, distinct from a pending version whose members are all
    // defaults.
    std::optional<PendingVersion> pending;
    bool older_release = false;
    std::vector<std::string> versions_newest_first;
    std::unordered_map<std::string, std::string> version_aliases;
    // An optional keeps a game without a date apart from one whose date is 0.
    std::optional<std::int64_t> release_date;
    ReviewSummary rating;

    // The two unordered maps compare by content, whatever their iteration order, but the vectors
    // must also agree in order: the same screenshots rearranged make two games unequal.
    bool operator==(const Game&) const = default;
};

// Either form of a game at the reader's position.
Result<Game> game_from_json(json::Reader& r);
// The object form of a game whose opening brace is next.
Result<Game> game_object_from_json(json::Reader& r);
// Field number 0 to 28 of a key, or none for a key the record does not have.
std::optional<std::size_t> game_field_index(std::string_view key);
Result<Game> game_from_value_array(const json::Value::Array& elements);
Result<Game> game_from_value_object(const json::Value::Object& members);
void game_to_json(const Game& game, json::Writer& w);
json::Value game_to_value(const Game& game);

} // namespace vmq

template <> struct vmq::json::RecordTraits<vmq::Game> {
    static constexpr std::string_view name = "Game";
    // Only six keys must be present: slug, title, requiredTier, version, distribution and
    // unlocked. Inserting a row in the middle shifts the number of each later field, so "pending"
    // would move from 23 to 24. The two optional_absent rows lack omitted_when_absent, the mark
    // with which a file entry leaves out its absent deltas.
    static constexpr auto fields = std::tuple{
        required("slug", &Game::slug),
        required("title", &Game::title),
        required("requiredTier", &Game::required_tier),
        required("version", &Game::version),
        required("distribution", &Game::distribution),
        defaulted("displayVersion", &Game::display_version),
        required("unlocked", &Game::unlocked),
        defaulted("platform", &Game::platform),
        defaulted("platforms", &Game::platforms),
        defaulted("androidPackage", &Game::android_package),
        defaulted("androidVersionName", &Game::android_version_name),
        defaulted("completed", &Game::completed),
        defaulted("isNtr", &Game::is_ntr),
        defaulted("ntrLevel", &Game::ntr_level),
        defaulted("displayOrder", &Game::display_order),
        defaulted("updatedAt", &Game::updated_at),
        defaulted("description", &Game::description),
        defaulted("cover", &Game::cover),
        defaulted("banner", &Game::banner),
        defaulted("screenshots", &Game::screenshots),
        defaulted("changelog", &Game::changelog),
        defaulted("patchNotes", &Game::patch_notes),
        defaulted("storeLinks", &Game::store_links),
        optional_absent("pending", &Game::pending),
        defaulted("olderRelease", &Game::older_release),
        defaulted("versionsNewestFirst", &Game::versions_newest_first),
        defaulted("versionAliases", &Game::version_aliases),
        optional_absent("releaseDate", &Game::release_date),
        defaulted("rating", &Game::rating),
    };
};
