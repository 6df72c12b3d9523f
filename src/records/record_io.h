#pragma once
// The shapes in which the record units hand the engine's operations on: a reader
// positioned at a value, the members or elements of a generic value, and an
// output that several records are appended to.

#include "common/result.h"
#include "json/codec.h"

#include <string>

namespace vmq::records {

// One value of T at the reader's position (object or array form for a record).
template <class T> Result<T> read_at(json::Reader& r) {
    T out{};
    if (!json::Codec<T>::read(r, out, json::Codec<T>::expected()))
        return fail(r.error());
    return out;
}

// The object form of T whose opening brace is next (after whitespace).
template <json::Record T> Result<T> read_object_at(json::Reader& r) {
    T out{};
    if (r.peek() != '{') {
        r.type_error(json::Codec<T>::expected());
        return fail(r.error());
    }
    if (!json::Codec<T>::read_object(r, out))
        return fail(r.error());
    return out;
}

template <json::Record T> Result<T> from_value_object(const json::Value::Object& o) {
    T out{};
    std::string err;
    if (!json::Codec<T>::from_object(o, out, err))
        return fail(std::move(err));
    return out;
}

template <json::Record T> Result<T> from_value_array(const json::Value::Array& a) {
    T out{};
    std::string err;
    if (!json::Codec<T>::from_array(a, out, err))
        return fail(std::move(err));
    return out;
}

template <class T> void append_json(const T& v, json::Writer& w) {
    json::Codec<T>::write(w, v);
}

} // namespace vmq::records
