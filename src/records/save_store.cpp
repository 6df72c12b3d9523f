/*
 * Converts the save store's records to and from JSON. Settings and journal arrive as generic
 * values and leave as strings. A manifest is text both ways, while its backup summary and file
 * entries can also pass singly through a caller's reader or writer.
 */
#include "records/save_store.h"

#include "records/record_io.h"

namespace vmq {

Result<Config> config_from_value(const json::Value& value) {
    return json::from_value<Config>(value);
}
// For a caller that already holds the elements; config_from_value takes the undivided value
// instead.
Result<Config> config_from_value_array(const json::Value::Array& elements) {
    return records::from_value_array<Config>(elements);
}
Result<Config> config_from_value_object(const json::Value::Object& members) {
    return records::from_value_object<Config>(members);
}
std::string config_to_json(const Config& config) {
    return json::to_json(config);
}

Result<Journal> journal_from_value(const json::Value& value) {
    return json::from_value<Journal>(value);
}
Result<Journal> journal_from_value_array(const json::Value::Array& elements) {
    return records::from_value_array<Journal>(elements);
}
Result<Journal> journal_from_value_object(const json::Value::Object& members) {
    return records::from_value_object<Journal>(members);
}
std::string journal_to_json(const Journal& journal) {
    return json::to_json(journal);
}

// Entry::root arrives as a plain number, so compare it with the size of roots before indexing.
Result<snapshot::Manifest> snapshot_manifest_from_json(std::string_view text) {
    return json::read_json<snapshot::Manifest>(text);
}
std::string snapshot_manifest_to_bytes(const snapshot::Manifest& manifest) {
    return json::to_json(manifest);
}
Result<Backup> backup_from_json(json::Reader& r) {
    return records::read_at<Backup>(r);
}
// Adds to what w already holds; nothing is returned.
void backup_to_json(const Backup& backup, json::Writer& w) {
    records::append_json(backup, w);
}
Result<Entry> entry_from_json(json::Reader& r) {
    return records::read_at<Entry>(r);
}
void entry_to_json(const Entry& entry, json::Writer& w) {
    records::append_json(entry, w);
}

} // namespace vmq
