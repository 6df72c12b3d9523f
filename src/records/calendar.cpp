/*
 * Binds the generic record templates to the calendar types, so that callers can convert entries
 * without including the template header themselves. A whole document is read from text, while a
 * single entry can come from a reader's position or from the elements or members of a parsed
 * value.
 */
#include "records/calendar.h"

#include "records/record_io.h"

namespace vmq {

Result<Calendar> calendar_from_json(std::string_view text) {
    return json::read_json<Calendar>(text);
}
Result<CalendarEntry> calendar_entry_from_json(json::Reader& r) {
    return records::read_at<CalendarEntry>(r);
}
std::optional<std::size_t> calendar_entry_field_index(std::string_view key) {
    return json::field_index<CalendarEntry>(key);
}
Result<CalendarEntry> calendar_entry_from_value_array(const json::Value::Array& elements) {
    return records::from_value_array<CalendarEntry>(elements);
}
Result<CalendarEntry> calendar_entry_from_value_object(const json::Value::Object& members) {
    return records::from_value_object<CalendarEntry>(members);
}
void calendar_entry_to_json(const CalendarEntry& entry, json::Writer& w) {
    records::append_json(entry, w);
}
json::Value calendar_entry_to_value(const CalendarEntry& entry) {
    return json::to_value(entry);
}

} // namespace vmq
