/*
 * Converts the launcher's local install records between structs and compact JSON. Most functions
 * forward to the generic templates, but the file lists take their own path: each entry is encoded
 * separately and joined in one buffer, optionally with replaced sizes. The marker built from parts
 * and the installed-files list share that path, differing only in the text placed around the
 * array.
 */
#include "records/install_record.h"

#include "records/record_io.h"

namespace vmq {
namespace {

// Calls `each` with the compact text of every entry, in order, each with its
// size from `sizes` when that is given.
template <class Each>
void each_entry_text(const std::vector<FileEntry>& files, std::span<const std::uint64_t> sizes, Each each) {
    // Declared outside the loop so that its strings can reuse their storage from one entry to the
    // next.
    FileEntry sized;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const FileEntry* entry = &files[i];
        // An empty span means that no sizes were given. Otherwise it must hold one size per file,
        // as sizes[i] is read for every index.
        if (!sizes.empty()) {
            // The size is changed in a copy, so the caller's list stays as it was.
            sized = files[i];
            sized.size = sizes[i];
            entry = &sized;
        }
        json::Writer w;
        file_entry_to_json(*entry, w);
        each(w.take());
    }
}

// `head`, the list as a JSON array, then `tail`, in a buffer sized once: a large
// game's list is not copied over and over while the text grows, nor held twice.
std::string file_list_text(std::string head, const std::vector<FileEntry>& files,
                           std::span<const std::uint64_t> sizes, std::string_view tail) {
    // Counts one comma per file and two brackets. With no head or tail, texts of 10 and 12 bytes
    // give 2 + 2 + 22 = 26, one more than the 25 written, since the first entry has no comma.
    std::size_t length = head.size() + files.size() + 2 + tail.size();
    // The entries are encoded twice, first to measure and then to append, which costs time but
    // holds just one entry's text beside the buffer.
    each_entry_text(files, sizes, [&](const std::string& text) { length += text.size(); });
    std::string out = std::move(head);
    out.reserve(length);
    out += '[';
    bool first = true;
    each_entry_text(files, sizes, [&](const std::string& text) {
        if (!first)
            out += ',';
        first = false;
        out += text;
    });
    out += ']';
    out += tail;
    return out;
}

} // namespace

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
                                 const std::vector<FileEntry>& files, std::span<const std::uint64_t> sizes) {
    // Keys and their order must match the GameMarker table, or this overload stops giving the same
    // bytes as the one that takes a marker.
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
    // The writer's text ends right after the "files" key, so the array continues it and the tail
    // closes the object.
    return file_list_text(w.take(), files, sizes, "}");
}

Result<std::vector<FileEntry>> installed_files_from_json(std::string_view text) {
    return json::read_json<std::vector<FileEntry>>(text);
}
std::string installed_files_to_json(const std::vector<FileEntry>& files,
                                    std::span<const std::uint64_t> sizes) {
    return file_list_text("", files, sizes, "");
}

Result<DeliveredFiles> delivered_files_from_json(std::string_view text) {
    return json::read_json<DeliveredFiles>(text);
}
std::string delivered_files_to_json(const DeliveredFiles& delivered) {
    return json::to_json(delivered);
}

} // namespace vmq
