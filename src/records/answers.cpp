/*
 * Turns command answers and event payloads into JSON text, and reads app queries out of already
 * parsed JSON values. The functions keep no state, and most just forward to shared templates,
 * which take a record's keys and field order from its RecordTraits specialisation in the header,
 * so a change of format belongs there. Only the list of text pairs is written by hand.
 */
#include "records/answers.h"

#include "records/record_io.h"

namespace vmq {

Result<ApkQuery> apk_query_from_value_array(const json::Value::Array& elements) {
    return records::from_value_array<ApkQuery>(elements);
}
Result<ApkQuery> apk_query_from_value_object(const json::Value::Object& members) {
    return records::from_value_object<ApkQuery>(members);
}
// One Result covers the whole list, so a caller gets either every query or an error, not the part
// that could be read.
Result<std::vector<ApkQuery>> apk_queries_from_value(const json::Value& items) {
    return json::from_value<std::vector<ApkQuery>>(items);
}

std::string install_progress_to_json(const InstallProgress& progress) {
    return json::to_json(progress);
}
void launch_target_to_json(const LaunchTarget& target, json::Writer& w) {
    records::append_json(target, w);
}

std::string saves_info_response(const SavesInfo& info) {
    return json::to_json(info);
}
std::string update_info_response(const UpdateInfo& info) {
    return json::to_json(info);
}
std::string verify_report_response(const VerifyReport& report) {
    return json::to_json(report);
}
std::string locate_result_response(const LocateResult& result) {
    return json::to_json(result);
}
std::string install_records_response(const std::vector<InstallRecord>& records) {
    return json::to_json(records);
}
std::string installed_games_response(const std::vector<InstalledGame>& games) {
    return json::to_json(games);
}
std::string launch_targets_response(const std::vector<LaunchTarget>& targets) {
    return json::to_json(targets);
}
std::string games_response(const std::vector<Game>& games) {
    return json::to_json(games);
}
std::string calendar_response(const std::vector<CalendarEntry>& entries) {
    return json::to_json(entries);
}
std::string recovery_pending_response(const std::vector<json::Value>& items) {
    return json::to_json(items);
}

// A pair has no field names to write, so the brackets and commas are set here: (a, b) and (c, d)
// give [["a","b"],["c","d"]], and an empty list gives [].
std::string sprite_sources_response(const std::vector<SpriteSource>& sources) {
    json::Writer w;
    w.raw('[');
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (i != 0)
            w.raw(',');
        w.raw('[');
        w.string(sources[i].first);
        w.raw(',');
        w.string(sources[i].second);
        w.raw(']');
    }
    w.raw(']');
    return w.take();
}

} // namespace vmq
