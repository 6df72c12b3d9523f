// The pickle decoder on arbitrary bytes. Every value it yields must only refer to
// values that exist, and a dict's text keys must come out sorted and unique.

#include "rpa/pickle.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const vmq::Result<vmq::pickle::Document> doc = vmq::pickle::decode(std::span(data, size));
    if (!doc.ok())
        return 0;
    for (const vmq::pickle::Node& node : doc->nodes) {
        for (const vmq::pickle::NodeId id : node.items) {
            if (id >= doc->nodes.size())
                __builtin_trap();
        }
        (void)vmq::pickle::pickle_bytes(node);
    }
    // Keys come sorted, each once.
    const auto entries = vmq::pickle::text_entries(*doc, doc->root_node());
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].second >= doc->nodes.size() || (i > 0 && !(entries[i - 1].first < entries[i].first)))
            __builtin_trap();
    }
    return 0;
}
