/*
 * Supplies the default platform and binds the generic record templates to Game, for readers,
 * parsed values and writers alike.
 */
#include "records/game.h"

#include "records/record_io.h"

namespace vmq {

// Member initialisers of the game, install and marker records call this, so a new value would
// change what stored records without a platform mean.
std::string default_platform() {
    return "pc";
}

Result<Game> game_from_json(json::Reader& r) {
    return records::read_at<Game>(r);
}
Result<Game> game_object_from_json(json::Reader& r) {
    return records::read_object_at<Game>(r);
}
std::optional<std::size_t> game_field_index(std::string_view key) {
    return json::field_index<Game>(key);
}
Result<Game> game_from_value_array(const json::Value::Array& elements) {
    return records::from_value_array<Game>(elements);
}
Result<Game> game_from_value_object(const json::Value::Object& members) {
    return records::from_value_object<Game>(members);
}
void game_to_json(const Game& game, json::Writer& w) {
    records::append_json(game, w);
}
json::Value game_to_value(const Game& game) {
    return json::to_value(game);
}

} // namespace vmq
