#pragma once
// The account profile, the site's library document and the library session
// that the pages load at start (also the snapshot the library cache keeps).

#include "common/result.h"
#include "json/record.h"
#include "json/value.h"
#include "json/writer.h"
#include "records/calendar.h"
#include "records/game.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace vmq {

struct Me {
    std::int64_t user_id = 0;
    std::string name;
    std::int64_t tier = 0;
    std::string source;

    bool operator==(const Me&) const = default;
};

struct Library {
    std::int64_t tier = 0;
    std::vector<Game> games;

    bool operator==(const Library&) const = default;
};

struct LibrarySession {
    Me me;
    std::vector<Game> games;
    std::vector<CalendarEntry> calendar;
    bool offline = false;
    std::uint64_t cached_at = 0;

    bool operator==(const LibrarySession&) const = default;
};

// Whole answer bodies of the site.
Result<Me> me_from_json(std::string_view text);
Result<Library> library_from_json(std::string_view text);

Result<Me> me_from_value_array(const json::Value::Array& elements);
Result<Me> me_from_value_object(const json::Value::Object& members);
void me_to_json(const Me& me, json::Writer& w);
json::Value me_to_value(const Me& me);
// The answer of "get_me".
std::string me_response(const Me& me);

// A session read back from a snapshot, in either form; anything else is refused.
Result<LibrarySession> library_session_from_value(const json::Value& value);
Result<LibrarySession> library_session_from_value_array(const json::Value::Array& elements);
Result<LibrarySession> library_session_from_value_object(const json::Value::Object& members);
std::optional<std::size_t> library_session_field_index(std::string_view key);
// The answer of "load_library_session": members in declaration order.
std::string library_session_response(const LibrarySession& session);

} // namespace vmq

template <> struct vmq::json::RecordTraits<vmq::Me> {
    static constexpr std::string_view name = "Me";
    static constexpr auto fields = std::tuple{
        required("userId", &Me::user_id),
        required("name", &Me::name),
        required("tier", &Me::tier),
        defaulted("source", &Me::source),
    };
};

template <> struct vmq::json::RecordTraits<vmq::Library> {
    static constexpr std::string_view name = "Library";
    static constexpr auto fields = std::tuple{
        required("tier", &Library::tier),
        required("games", &Library::games),
    };
};

template <> struct vmq::json::RecordTraits<vmq::LibrarySession> {
    static constexpr std::string_view name = "LibrarySession";
    static constexpr auto fields = std::tuple{
        required("me", &LibrarySession::me),
        required("games", &LibrarySession::games),
        required("calendar", &LibrarySession::calendar),
        required("offline", &LibrarySession::offline),
        required("cachedAt", &LibrarySession::cached_at),
    };
};
