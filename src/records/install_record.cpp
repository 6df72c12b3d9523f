#include "records/install_record.h"

#include "records/record_io.h"

namespace vmq {

Result<InstallRecord> install_record_from_json(json::Reader& r) {
    return records::read_at<InstallRecord>(r);
}
void install_record_to_json(const InstallRecord& record, json::Writer& w) {
    records::append_json(record, w);
}
Result<std::vector<InstallRecord>> install_records_from_json(std::string_view text) {
    return json::read_json<std::vector<InstallRecord>>(text);
}
std::string install_records_to_json(const std::vector<InstallRecord>& records) {
    return json::to_json(records);
}

Result<GameMarker> game_marker_from_json(std::string_view text) {
    return json::read_json<GameMarker>(text);
}
std::string game_marker_to_bytes(const GameMarker& marker) {
    return json::to_json(marker);
}
std::string game_marker_to_bytes(std::string_view slug, std::string_view version, std::string_view platform,
                                 const std::vector<FileEntry>& files) {
    json::Writer w;
    w.raw('{');
    w.key("slug");
    w.string(slug);
    w.raw(',');
    w.key("version");
    w.string(version);
    w.raw(',');
    w.key("platform");
    w.string(platform);
    w.raw(',');
    w.key("files");
    json::Codec<std::vector<FileEntry>>::write(w, files);
    w.raw('}');
    return w.take();
}

Result<std::vector<FileEntry>> installed_files_from_json(std::string_view text) {
    return json::read_json<std::vector<FileEntry>>(text);
}
std::string installed_files_to_json(const std::vector<FileEntry>& files) {
    return json::to_json(files);
}

Result<DeliveredFiles> delivered_files_from_json(std::string_view text) {
    return json::read_json<DeliveredFiles>(text);
}
std::string delivered_files_to_json(const DeliveredFiles& delivered) {
    return json::to_json(delivered);
}

} // namespace vmq
