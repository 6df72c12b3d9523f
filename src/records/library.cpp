/*
 * Binds the profile, library and session records to the JSON engine. Each function only picks the
 * record type and the form of input or output; member names, and which members are required, come
 * from the RecordTraits in the header.
 */
#include "records/library.h"

#include "records/record_io.h"

namespace vmq {

Result<Me> me_from_json(std::string_view text) {
    return json::read_json<Me>(text);
}
Result<Library> library_from_json(std::string_view text) {
    return json::read_json<Library>(text);
}

// Fills a default Me and returns it only on success; otherwise the error text is returned and the
// partial record dropped.
Result<Me> me_from_value_array(const json::Value::Array& elements) {
    return records::from_value_array<Me>(elements);
}
Result<Me> me_from_value_object(const json::Value::Object& members) {
    return records::from_value_object<Me>(members);
}
// Appends to the caller's writer, so a profile can follow other output; me_response returns a
// string of its own.
void me_to_json(const Me& me, json::Writer& w) {
    records::append_json(me, w);
}
json::Value me_to_value(const Me& me) {
    return json::to_value(me);
}
std::string me_response(const Me& me) {
    return json::to_json(me);
}

Result<LibrarySession> library_session_from_value(const json::Value& value) {
    return json::from_value<LibrarySession>(value);
}
Result<LibrarySession> library_session_from_value_array(const json::Value::Array& elements) {
    return records::from_value_array<LibrarySession>(elements);
}
Result<LibrarySession> library_session_from_value_object(const json::Value::Object& members) {
    return records::from_value_object<LibrarySession>(members);
}
// The result can be empty, so test it before using the index.
std::optional<std::size_t> library_session_field_index(std::string_view key) {
    return json::field_index<LibrarySession>(key);
}
std::string library_session_response(const LibrarySession& session) {
    return json::to_json(session);
}

} // namespace vmq
