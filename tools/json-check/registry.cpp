#include "registry.h"

#include "records/pairing.h"

#include <array>
#include <vector>

namespace vmq::json_check {
namespace {

// One row per record, and one per list document of it.
const auto records = std::array{
    entry<json::Value>("Value"),
    entry<StartResp>("StartResp"),
    entry<std::vector<StartResp>>("[StartResp]"),
};

} // namespace

const RecordEntry* find_record(std::string_view name) {
    for (const RecordEntry& e : records) {
        if (e.name == name)
            return &e;
    }
    return nullptr;
}

std::string record_names() {
    std::string names;
    for (const RecordEntry& e : records) {
        if (!names.empty())
            names += ", ";
        names += e.name;
    }
    return names;
}

} // namespace vmq::json_check
