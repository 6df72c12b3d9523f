/*
 * Fits single JSON values into C++ variables, taking them either from text through a Reader or
 * from a parsed Value. Both routes bring a number into a Number and pass it to the number_into
 * overload of the target type, so the kind and range rules and the wording of a refusal are the
 * same for both. A refusal from text is recorded in the Reader, one from a Value goes to `err`.
 */
#include "json/codec.h"

#include <limits>

namespace vmq::json {
namespace {

bool starts_number(int c) {
    return c == '-' || (c >= '0' && c <= '9');
}

// Serves double as well, since the number_into overload chosen by T decides what is accepted. A
// first character that cannot begin a number is reported as a type error before any number is
// read.
template <class T> bool read_integer(Reader& r, T& out, std::string_view expected) {
    if (!starts_number(r.peek()))
        return r.type_error(expected);
    Number n;
    if (!r.read_number(n))
        return false;
    std::string err;
    // The number has already been read here, so one is taken off the offset to keep the error on
    // the number and not behind it.
    if (!number_into(n, out, expected, err))
        return r.fail_at(std::move(err), r.offset() - 1);
    return true;
}

template <class T> bool number_from(const Value& v, T& out, std::string_view expected, std::string& err) {
    Number n;
    switch (v.kind()) {
    case Value::Kind::u64:
        // The kind is left as a new Number has it; this relies on that being u64.
        n.u = v.as_u64();
        break;
    case Value::Kind::i64:
        n.kind = Number::Kind::i64;
        n.i = v.as_i64();
        break;
    case Value::Kind::f64:
        n.kind = Number::Kind::f64;
        n.f = v.as_f64();
        break;
    default:
        err = invalid_type(unexpected_form(v), expected);
        return false;
    }
    return number_into(n, out, expected, err);
}

// Integer fields: the value when in range, invalid value outside it, invalid type for floats.
bool unsigned_into(const Number& n, std::uint64_t max, std::uint64_t& out, std::string_view expected,
                   std::string& err) {
    if (n.kind == Number::Kind::f64) {
        err = invalid_type(unexpected_number(n), expected);
        return false;
    }
    // The i64 kind is refused whatever n.i holds, so a number must come as u64 to fit. For a u32
    // field, -1 and 4294967296 both end here as invalid values, while 1.5 was refused above as an
    // invalid type.
    if (n.kind == Number::Kind::i64 || n.u > max) {
        err = invalid_value(unexpected_number(n), expected);
        return false;
    }
    out = n.u;
    return true;
}

} // namespace

bool number_into(const Number& n, std::int64_t& out, std::string_view expected, std::string& err) {
    if (n.kind == Number::Kind::f64) {
        err = invalid_type(unexpected_number(n), expected);
        return false;
    }
    if (n.kind == Number::Kind::i64) {
        out = n.i;
        return true;
    }
    // Compared as unsigned before the cast: 9223372036854775807 passes, 9223372036854775808 is
    // refused instead of turning negative.
    if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        err = invalid_value(unexpected_number(n), expected);
        return false;
    }
    out = static_cast<std::int64_t>(n.u);
    return true;
}

bool number_into(const Number& n, std::uint64_t& out, std::string_view expected, std::string& err) {
    return unsigned_into(n, std::numeric_limits<std::uint64_t>::max(), out, expected, err);
}

bool number_into(const Number& n, std::uint32_t& out, std::string_view expected, std::string& err) {
    std::uint64_t wide = 0;
    // The check runs on a 64-bit copy, so the cast below cannot lose bits and `out` stays
    // untouched on failure.
    if (!unsigned_into(n, std::numeric_limits<std::uint32_t>::max(), wide, expected, err))
        return false;
    out = static_cast<std::uint32_t>(wide);
    return true;
}

// Never fails, but whole numbers beyond 2^53 may be rounded: 9007199254740993 becomes
// 9007199254740992.
bool number_into(const Number& n, double& out, std::string_view, std::string&) {
    switch (n.kind) {
    case Number::Kind::u64:
        out = static_cast<double>(n.u);
        break;
    case Number::Kind::i64:
        out = static_cast<double>(n.i);
        break;
    case Number::Kind::f64:
        out = n.f;
        break;
    }
    return true;
}

bool read_scalar(Reader& r, std::string& out, std::string_view expected) {
    if (r.peek() != '"')
        return r.type_error(expected);
    return r.read_string(out);
}

bool read_scalar(Reader& r, bool& out, std::string_view expected) {
    int c = r.peek();
    if (c != 't' && c != 'f')
        return r.type_error(expected);
    // The first letter alone picks the literal, and `out` is set before the rest is read, so it
    // means nothing when the call returns false.
    out = c == 't';
    return r.read_literal(out ? "true" : "false");
}

bool read_scalar(Reader& r, std::int64_t& out, std::string_view expected) {
    return read_integer(r, out, expected);
}
bool read_scalar(Reader& r, std::uint64_t& out, std::string_view expected) {
    return read_integer(r, out, expected);
}
bool read_scalar(Reader& r, std::uint32_t& out, std::string_view expected) {
    return read_integer(r, out, expected);
}
bool read_scalar(Reader& r, double& out, std::string_view expected) {
    return read_integer(r, out, expected);
}

bool scalar_from(const Value& v, std::string& out, std::string_view expected, std::string& err) {
    if (v.kind() != Value::Kind::string) {
        err = invalid_type(unexpected_form(v), expected);
        return false;
    }
    out = v.as_string();
    return true;
}

bool scalar_from(const Value& v, bool& out, std::string_view expected, std::string& err) {
    if (v.kind() != Value::Kind::boolean) {
        err = invalid_type(unexpected_form(v), expected);
        return false;
    }
    out = v.as_bool();
    return true;
}

bool scalar_from(const Value& v, std::int64_t& out, std::string_view expected, std::string& err) {
    return number_from(v, out, expected, err);
}
bool scalar_from(const Value& v, std::uint64_t& out, std::string_view expected, std::string& err) {
    return number_from(v, out, expected, err);
}
bool scalar_from(const Value& v, std::uint32_t& out, std::string_view expected, std::string& err) {
    return number_from(v, out, expected, err);
}
bool scalar_from(const Value& v, double& out, std::string_view expected, std::string& err) {
    return number_from(v, out, expected, err);
}

} // namespace vmq::json
