/*
 * Builds a generic tree from a Reader and writes such a tree through a Writer. Reading and writing
 * both recurse once per nested container, and reading is bounded by the limit in Reader::enter.
 * Each container is filled in a local and moved into the result only once its closing bracket is
 * read. A false from the reader is passed up at once, and the output value is then not to be used.
 */
#include "json/value.h"

#include "json/codec.h"

#include <cmath>
#include <utility>

namespace vmq::json {

// NaN and the infinities have no JSON form. Skipping the assignment leaves the variant on its
// first alternative, null.
Value::Value(double d) {
    if (std::isfinite(d))
        data_ = d;
}

const Value* Value::find(std::string_view key) const {
    if (kind() != Kind::object)
        return nullptr;
    // The map's transparent comparison looks up the view without building a string. The pointer
    // returned is into this object, so it must not outlive the member.
    auto it = as_object().find(key);
    return it == as_object().end() ? nullptr : &it->second;
}

bool read_value(Reader& r, Value& out) {
    int c = r.peek();
    bool first = true;
    bool more = false;
    switch (c) {
    case '[': {
        if (!r.enter())
            return false;
        Value::Array a;
        for (;;) {
            if (!r.next_element(first, more))
                return false;
            if (!more)
                break;
            // The new element starts as null and is filled in place.
            if (!read_value(r, a.emplace_back()))
                return false;
        }
        r.leave();
        out = Value(std::move(a));
        return true;
    }
    case '{': {
        if (!r.enter())
            return false;
        Value::Object o;
        for (;;) {
            std::string_view key;
            if (!r.next_member(first, more, key))
                return false;
            if (!more)
                break;
            // The key view lasts only until the next reader call, so it is copied before colon().
            std::string k(key);
            Value v;
            if (!r.colon() || !read_value(r, v))
                return false;
            // The last of several equal keys wins: {"a":1,"a":2} keeps 2. The end hint makes keys
            // that arrive in ascending order cheap to add.
            o.insert_or_assign(o.end(), std::move(k), std::move(v));
        }
        r.leave();
        out = Value(std::move(o));
        return true;
    }
    case '"': {
        std::string s;
        if (!r.read_string(s))
            return false;
        out = Value(std::move(s));
        return true;
    }
    case 't':
    case 'f':
        out = Value(c == 't');
        return r.read_literal(c == 't' ? "true" : "false");
    case 'n':
        out = Value();
        return r.read_literal("null");
    case -1:
        return r.eof_value();
    default:
        break;
    }
    // read_number expects a minus or a digit next, so other bytes are refused here.
    if (c != '-' && (c < '0' || c > '9'))
        return r.fail_at("expected value", r.offset());
    Number n;
    if (!r.read_number(n))
        return false;
    switch (n.kind) {
    case Number::Kind::u64:
        out = Value(n.u);
        break;
    case Number::Kind::i64:
        out = Value(n.i);
        break;
    case Number::Kind::f64:
        out = Value(n.f);
        break;
    }
    return true;
}

void write_value(Writer& w, const Value& v) {
    switch (v.kind()) {
    case Value::Kind::null:
        return w.null();
    case Value::Kind::boolean:
        return w.boolean(v.as_bool());
    case Value::Kind::u64:
        return w.u64(v.as_u64());
    case Value::Kind::i64:
        return w.i64(v.as_i64());
    case Value::Kind::f64:
        return w.f64(v.as_f64());
    case Value::Kind::string:
        return w.string(v.as_string());
    case Value::Kind::array: {
        w.raw('[');
        bool first = true;
        for (const Value& e : v.as_array()) {
            if (!first)
                w.raw(',');
            first = false;
            write_value(w, e);
        }
        return w.raw(']');
    }
    case Value::Kind::object: {
        w.raw('{');
        bool first = true;
        // Members come out in the map's key order, not in the order they were read.
        for (const auto& [k, e] : v.as_object()) {
            if (!first)
                w.raw(',');
            first = false;
            w.key(k);
            write_value(w, e);
        }
        return w.raw('}');
    }
    }
}

} // namespace vmq::json
