/*
 * Declares the calendar records together with the tables that drive their JSON form. The structs
 * hold plain values with defaults, and the RecordTraits specialisations at the end tie each member
 * to its key. A member and its row in the table therefore have to change together, or the new
 * member stays out of the JSON.
 */
#pragma once
// The studio's release calendar: the site's document and its entries, each one
// release of one game opening for one membership tier.

#include "common/result.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/value.h"
#include "json/writer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace vmq {

struct CalendarEntry {
    std::string date;
    std::string game_slug;
    std::string title;
    std::string version;
    std::string cover_url;
    std::int64_t tier = 0;
    bool is_forecast = false;
    std::int64_t seconds_until = 0;

    // Takes in seconds_until as well, so two readings of the same release are unequal once their
    // countdowns differ.
    bool operator==(const CalendarEntry&) const = default;
};

struct Calendar {
    std::vector<CalendarEntry> entries;

    bool operator==(const Calendar&) const = default;
};

// The whole body of the site's calendar answer.
Result<Calendar> calendar_from_json(std::string_view text);
// One entry at the reader's position.
Result<CalendarEntry> calendar_entry_from_json(json::Reader& r);
// Numbers follow the order of the fields tuple from 0: "gameSlug" gives 1 and "secondsUntil" gives
// 7.
std::optional<std::size_t> calendar_entry_field_index(std::string_view key);
Result<CalendarEntry> calendar_entry_from_value_array(const json::Value::Array& elements);
Result<CalendarEntry> calendar_entry_from_value_object(const json::Value::Object& members);
void calendar_entry_to_json(const CalendarEntry& entry, json::Writer& w);
json::Value calendar_entry_to_value(const CalendarEntry& entry);

} // namespace vmq

// This specialisation has to be visible before any code instantiates the traits for CalendarEntry,
// which is why it sits in the header beside the struct.
template <> struct vmq::json::RecordTraits<vmq::CalendarEntry> {
    static constexpr std::string_view name = "CalendarEntry";
    // Every key is required here, so the member defaults in the struct do not stand in for a
    // missing one.
    static constexpr auto fields = std::tuple{
        required("date", &CalendarEntry::date),
        required("gameSlug", &CalendarEntry::game_slug),
        required("title", &CalendarEntry::title),
        required("version", &CalendarEntry::version),
        required("coverUrl", &CalendarEntry::cover_url),
        required("tier", &CalendarEntry::tier),
        required("isForecast", &CalendarEntry::is_forecast),
        required("secondsUntil", &CalendarEntry::seconds_until),
    };
};

template <> struct vmq::json::RecordTraits<vmq::Calendar> {
    static constexpr std::string_view name = "Calendar";
    static constexpr auto fields = std::tuple{required("entries", &Calendar::entries)};
};
