#pragma once
// The records json-check knows, by the name given on its command line.

#include "common/result.h"
#include "json/codec.h"

#include <string>
#include <string_view>

namespace vmq::json_check {

struct RecordEntry {
    std::string_view name;
    // Reads the document as the record and writes it back as compact text.
    Result<std::string> (*from_text)(std::string_view text);
    // Reads the record from an already read generic value and writes it back.
    Result<std::string> (*from_value)(const json::Value& value);
};

template <class T> Result<std::string> text_round(std::string_view text) {
    auto r = json::read_json<T>(text);
    if (!r.ok())
        return r.err();
    return json::to_json(r.value());
}

template <class T> Result<std::string> value_round(const json::Value& value) {
    auto r = json::from_value<T>(value);
    if (!r.ok())
        return r.err();
    return json::to_json(r.value());
}

// T under `name`; a document that is a list of T under "[name]".
template <class T> constexpr RecordEntry entry(std::string_view name) {
    return {name, &text_round<T>, &value_round<T>};
}

// The entry named `name`, or nullptr.
const RecordEntry* find_record(std::string_view name);
// Every name, for the usage text.
std::string record_names();

} // namespace vmq::json_check
