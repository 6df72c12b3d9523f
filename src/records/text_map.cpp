/*
 * Reads a text map, which needs no RecordTraits as its keys are data.
 */
#include "records/text_map.h"

#include "json/codec.h"

namespace vmq {

Result<TextMap> text_map_from_json(std::string_view bytes) {
    return json::read_json<TextMap>(bytes);
}

} // namespace vmq
