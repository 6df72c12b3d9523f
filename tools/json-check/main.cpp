// json-check RECORD [FILE]: reads FILE (or standard input) as JSON text into the
// named record and prints it written back as compact text (exit 0), or prints
// the reader's error text (exit 1). With --value the document is read whole as
// a generic value first and the record is read from that value.

#include "registry.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

int usage() {
    std::cerr << "usage: json-check [--value] RECORD [FILE]\nrecords: " << vmq::json_check::record_names()
              << "\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    int arg = 1;
    bool via_value = false;
    if (arg < argc && std::string_view(argv[arg]) == "--value") {
        via_value = true;
        ++arg;
    }
    if (arg >= argc || argc - arg > 2)
        return usage();
    const vmq::json_check::RecordEntry* record = vmq::json_check::find_record(argv[arg]);
    if (record == nullptr) {
        std::cerr << "json-check: unknown record " << argv[arg] << "\n";
        return usage();
    }
    std::string text;
    if (arg + 1 < argc) {
        std::ifstream file(argv[arg + 1], std::ios::binary);
        if (!file) {
            std::cerr << "json-check: cannot read " << argv[arg + 1] << "\n";
            return 2;
        }
        text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    } else {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    }

    vmq::Result<std::string> out = vmq::fail("");
    if (via_value) {
        auto value = vmq::json::read_json<vmq::json::Value>(text);
        out = value.ok() ? record->from_value(value.value()) : vmq::Result<std::string>(value.err());
    } else {
        out = record->from_text(text);
    }
    if (!out.ok()) {
        std::cout << out.error() << "\n";
        return 1;
    }
    std::cout << out.value() << "\n";
    return 0;
}
