/*
 * Looks for a control character in an argument value, at whatever depth, and words the first one
 * found as a cause. Values are walked recursively under the argument's own key, and the free-text
 * keys skip the search.
 */
#include "app/argument_rules.h"

#include "common/control_chars.h"

namespace vmq {
namespace {

bool is_free_text(std::string_view key) {
    return key == "text" || key == "perspective" || key == "json";
}

std::optional<std::string> text_cause(std::string_view key, const std::string& text) {
    if (is_free_text(key))
        return std::nullopt;
    if (const auto c = find_control_character(text))
        return "the text holds the control character " + control_character_name(*c) +
               ", which this argument may not hold";
    return std::nullopt;
}

// The outer key goes down unchanged, so a list under "slug" has its elements held to that key's
// rule, and a nested member's own name decides nothing. Kinds without text give no cause.
std::optional<std::string> value_cause(std::string_view key, const json::Value& value) {
    switch (value.kind()) {
    case json::Value::Kind::string:
        return text_cause(key, value.as_string());
    case json::Value::Kind::array:
        for (const json::Value& element : value.as_array())
            if (auto cause = value_cause(key, element))
                return cause;
        return std::nullopt;
    case json::Value::Kind::object:
        for (const auto& [unused, member] : value.as_object())
            if (auto cause = value_cause(key, member))
                return cause;
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<std::string> argument_rule_cause(std::string_view key, const json::Value& value) {
    return value_cause(key, value);
}

} // namespace vmq
