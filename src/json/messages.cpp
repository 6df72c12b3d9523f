/*
 * Words the errors for JSON that does not fit the wanted type. Some functions describe what was
 * found or what was wanted, and the invalid_* functions join two such parts into one sentence.
 * Each returns a new string and keeps no state, so text and Value reading can share them.
 */
#include "json/messages.h"

#include "json/value.h"
#include "json/writer.h"

namespace vmq::json {

std::string invalid_type(std::string_view unexpected, std::string_view expected) {
    std::string s = "invalid type: ";
    s.append(unexpected).append(", expected ").append(expected);
    return s;
}

std::string invalid_value(std::string_view unexpected, std::string_view expected) {
    std::string s = "invalid value: ";
    s.append(unexpected).append(", expected ").append(expected);
    return s;
}

std::string invalid_length(std::size_t count, std::string_view expected) {
    std::string s = "invalid length " + std::to_string(count);
    s.append(", expected ").append(expected);
    return s;
}

std::string element_count_text(std::string_view name, std::size_t count) {
    std::string s = "struct ";
    // The singular is chosen for exactly 1, so a count of 0 gives \"with 0 elements\".
    s.append(name)
        .append(" with ")
        .append(std::to_string(count))
        .append(count == 1 ? " element" : " elements");
    return s;
}

std::string unexpected_text(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string s = "string \"";
    for (char c : text) {
        // Taken as unsigned for the test below: where char is signed, the bytes of a non-ASCII
        // UTF-8 character are negative and would pass for control characters.
        auto b = static_cast<unsigned char>(c);
        switch (c) {
        case '"':
            s.append("\\\"");
            continue;
        case '\\':
            s.append("\\\\");
            continue;
        case '\n':
            s.append("\\n");
            continue;
        case '\r':
            s.append("\\r");
            continue;
        case '\t':
            s.append("\\t");
            continue;
        case '\0':
            s.append("\\0");
            continue;
        default:
            break;
        }
        if (b < 0x20 || b == 0x7F) {
            s.append("\\u{");
            if (b >= 0x10)
                s.push_back(hex[b >> 4]);
            s.push_back(hex[b & 0xF]);
            s.push_back('}');
            continue;
        }
        s.push_back(c);
    }
    s.push_back('"');
    return s;
}

std::string unexpected_number(const Number& n) {
    switch (n.kind) {
    case Number::Kind::u64:
        return "integer `" + std::to_string(n.u) + "`";
    case Number::Kind::i64:
        return "integer `" + std::to_string(n.i) + "`";
    case Number::Kind::f64:
        // Leaves the switch for the shared return below, which formats n.f.
        break;
    }
    return "floating point `" + format_float(n.f) + "`";
}

std::string unexpected_form(const Value& v) {
    // Filled only by the three numeric cases, which break to the common return; the others return
    // directly. The u64 case sets no kind and relies on the default.
    Number n;
    switch (v.kind()) {
    case Value::Kind::null:
        return "null";
    case Value::Kind::boolean:
        return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::string:
        return unexpected_text(v.as_string());
    case Value::Kind::array:
        return "sequence";
    case Value::Kind::object:
        return "map";
    case Value::Kind::u64:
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
    }
    return unexpected_number(n);
}

} // namespace vmq::json
