#pragma once
// Turns one reading into one comparable text, so that case tables of the JSON and
// record suites can state the input next to the exact written bytes, or the exact
// refusal as "error: " and its message.

#include "common/result.h"
#include "json/codec.h"

#include <string>
#include <string_view>

namespace vmq::testing {

template <class T> std::string outcome(const Result<T>& r) {
    if (!r.ok())
        return "error: " + r.error();
    return json::to_json(r.value());
}

// Reads with a reader-level function that must take the whole text.
template <class Fn>
auto read_whole(Fn fn, std::string_view text) -> decltype(fn(std::declval<json::Reader&>())) {
    json::Reader r(text);
    auto result = fn(r);
    if (result.ok() && !r.finish())
        return fail(r.error());
    return result;
}

// Parses `text` as a generic value first, then reads the record from it with
// the array or object reader, or refuses other values as the record's callers do.
template <class T, class ArrayFn, class ObjectFn>
Result<T> read_value(ArrayFn from_array, ObjectFn from_object, std::string_view text) {
    Result<json::Value> v = json::read_json<json::Value>(text);
    if (!v.ok())
        return v.err();
    if (v->kind() == json::Value::Kind::array)
        return from_array(v->as_array());
    if (v->kind() == json::Value::Kind::object)
        return from_object(v->as_object());
    return json::from_value<T>(*v);
}

} // namespace vmq::testing
