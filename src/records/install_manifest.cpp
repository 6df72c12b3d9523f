/*
 * Binds the generic record templates to the manifest types: a manifest is read whole from text,
 * while files and deltas are read from a reader's position and appended to a caller's writer.
 */
#include "records/install_manifest.h"

#include "records/record_io.h"

namespace vmq {

Result<Manifest> manifest_from_json(std::string_view text) {
    return json::read_json<Manifest>(text);
}
Result<FileEntry> file_entry_from_json(json::Reader& r) {
    return records::read_at<FileEntry>(r);
}
Result<DeltaEntry> delta_entry_from_json(json::Reader& r) {
    return records::read_at<DeltaEntry>(r);
}
void file_entry_to_json(const FileEntry& entry, json::Writer& w) {
    records::append_json(entry, w);
}
void delta_entry_to_json(const DeltaEntry& delta, json::Writer& w) {
    records::append_json(delta, w);
}

} // namespace vmq
