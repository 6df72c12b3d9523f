/*
 * Reads the launcher release document from a complete text, or a single platform entry through a
 * caller's reader.
 */
#include "records/latest_manifest.h"

#include "json/codec.h"
#include "records/record_io.h"

namespace vmq {

Result<LatestManifest> latest_manifest_from_json(std::string_view text) {
    return json::read_json<LatestManifest>(text);
}
Result<PlatformEntry> platform_entry_from_json(json::Reader& r) {
    return records::read_at<PlatformEntry>(r);
}

} // namespace vmq
