#pragma once
// The record message texts, shared by the text and the generic-value path.

#include "json/reader.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace vmq::json {

class Value;

std::string invalid_type(std::string_view unexpected, std::string_view expected);
std::string invalid_value(std::string_view unexpected, std::string_view expected);
std::string invalid_length(std::size_t count, std::string_view expected);
// "struct {name} with {count} elements" ("element" for one).
std::string element_count_text(std::string_view name, std::size_t count);

// The unexpected form naming what was found: null, boolean `true`, integer `5`,
// floating point `1.0`, string "a", sequence, map.
std::string unexpected_text(std::string_view text);
std::string unexpected_number(const Number& n);
std::string unexpected_form(const Value& v);

} // namespace vmq::json
