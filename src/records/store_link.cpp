/*
 * Forwards the three small game records to the JSON engine. The reader and writer functions work
 * in the middle of a larger document, and the value functions work on JSON already held in memory.
 * No state is kept between calls.
 */
#include "records/store_link.h"

#include "records/record_io.h"

namespace vmq {

// The reader must already stand at the link; a failure hands back the reader's error.
Result<StoreLink> store_link_from_json(json::Reader& r) {
    return records::read_at<StoreLink>(r);
}
// Unlike the reader form, the error text here is collected in a local string, as there is no
// reader to hold it.
Result<StoreLink> store_link_from_value_array(const json::Value::Array& elements) {
    return records::from_value_array<StoreLink>(elements);
}
Result<StoreLink> store_link_from_value_object(const json::Value::Object& members) {
    return records::from_value_object<StoreLink>(members);
}
void store_link_to_json(const StoreLink& link, json::Writer& w) {
    records::append_json(link, w);
}
// Converts the whole list in one call, where the other two records are converted singly.
json::Value store_links_to_value(const std::vector<StoreLink>& links) {
    return json::to_value(links);
}

Result<PendingVersion> pending_version_from_json(json::Reader& r) {
    return records::read_at<PendingVersion>(r);
}
Result<PendingVersion> pending_version_from_value_array(const json::Value::Array& elements) {
    return records::from_value_array<PendingVersion>(elements);
}
Result<PendingVersion> pending_version_from_value_object(const json::Value::Object& members) {
    return records::from_value_object<PendingVersion>(members);
}
void pending_version_to_json(const PendingVersion& pending, json::Writer& w) {
    records::append_json(pending, w);
}
json::Value pending_version_to_value(const PendingVersion& pending) {
    return json::to_value(pending);
}

Result<ReviewSummary> review_summary_from_json(json::Reader& r) {
    return records::read_at<ReviewSummary>(r);
}
Result<ReviewSummary> review_summary_from_value_array(const json::Value::Array& elements) {
    return records::from_value_array<ReviewSummary>(elements);
}
// All members of this record are declared as defaulted, so none is demanded of the object.
Result<ReviewSummary> review_summary_from_value_object(const json::Value::Object& members) {
    return records::from_value_object<ReviewSummary>(members);
}
void review_summary_to_json(const ReviewSummary& summary, json::Writer& w) {
    records::append_json(summary, w);
}
json::Value review_summary_to_value(const ReviewSummary& summary) {
    return json::to_value(summary);
}

} // namespace vmq
