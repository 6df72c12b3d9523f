/*
 * Maps C++ types to JSON and back at compile time, with one Codec specialization for each
 * supported type or family of types. The templates at the end (read_json, from_value, to_json,
 * to_value) start at the codec of the outermost type, and container and record codecs call the
 * codecs of their elements and fields in turn. A read from text keeps its position and error in
 * the shared Reader, while a read from a Value passes one `err` string down. The first failure
 * ends the whole read, leaving `out` partly filled, and the top-level functions then drop it.
 * Records are driven by the field tuple in RecordTraits, whose order fixes both the array form and
 * the bit of each field in the `seen` mask.
 */
#pragma once
// Reading and writing any field type, record, list or map as JSON text or as a
// generic value:
//
//   Result<StartResp> r = json::read_json<StartResp>(body);          // text, with positions
//   Result<std::vector<InstallRecord>> l = json::read_json<std::vector<InstallRecord>>(text);
//   Result<Config> c = json::from_value<Config>(value);               // no positions
//   std::string text = json::to_json(record);                        // compact, declaration order
//   json::Value v = json::to_value(record);                          // object, key order
//
// Codec<T> holds the four operations for T; the readers expect a
// default-constructed `out` (a defaulted field keeps the value it has there).

#include "common/result.h"
#include "json/messages.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/value.h"
#include "json/writer.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vmq::json {

// Declared without a general definition, so a field whose type has no specialization fails to
// compile instead of being read in some default way. A new type needs expected, read, from, write
// and to.
template <class T> struct Codec;

// Scalars. The text readers take the expected text to name in their messages.
bool read_scalar(Reader& r, std::string& out, std::string_view expected);
bool read_scalar(Reader& r, bool& out, std::string_view expected);
bool read_scalar(Reader& r, std::int64_t& out, std::string_view expected);
bool read_scalar(Reader& r, std::uint64_t& out, std::string_view expected);
bool read_scalar(Reader& r, std::uint32_t& out, std::string_view expected);
bool read_scalar(Reader& r, double& out, std::string_view expected);
// These put their message in `err`, without a position, and leave `out` unchanged on failure.
bool scalar_from(const Value& v, std::string& out, std::string_view expected, std::string& err);
bool scalar_from(const Value& v, bool& out, std::string_view expected, std::string& err);
bool scalar_from(const Value& v, std::int64_t& out, std::string_view expected, std::string& err);
bool scalar_from(const Value& v, std::uint64_t& out, std::string_view expected, std::string& err);
bool scalar_from(const Value& v, std::uint32_t& out, std::string_view expected, std::string& err);
bool scalar_from(const Value& v, double& out, std::string_view expected, std::string& err);
// A number of either source into an integer or float field.
bool number_into(const Number& n, std::int64_t& out, std::string_view expected, std::string& err);
bool number_into(const Number& n, std::uint64_t& out, std::string_view expected, std::string& err);
bool number_into(const Number& n, std::uint32_t& out, std::string_view expected, std::string& err);
bool number_into(const Number& n, double& out, std::string_view expected, std::string& err);

// The generic value: text reading counts every nesting level; a repeated key keeps the later value.
bool read_value(Reader& r, Value& out);
void write_value(Writer& w, const Value& v);

// The two reading operations shared by the scalar codecs. Overload resolution on `out` picks the
// function for T, so each derived codec adds just its expected text and the two writing
// operations.
template <class T> struct ScalarCodec {
    static bool read(Reader& r, T& out, std::string_view expected) { return read_scalar(r, out, expected); }
    static bool from(const Value& v, T& out, std::string_view expected, std::string& err) {
        return scalar_from(v, out, expected, err);
    }
};

template <> struct Codec<std::string> : ScalarCodec<std::string> {
    static std::string_view expected() { return "a string"; }
    static void write(Writer& w, const std::string& v) { w.string(v); }
    static Value to(const std::string& v) { return Value(v); }
};
template <> struct Codec<bool> : ScalarCodec<bool> {
    static std::string_view expected() { return "a boolean"; }
    static void write(Writer& w, bool v) { w.boolean(v); }
    static Value to(bool v) { return Value(v); }
};
template <> struct Codec<std::int64_t> : ScalarCodec<std::int64_t> {
    static std::string_view expected() { return "i64"; }
    static void write(Writer& w, std::int64_t v) { w.i64(v); }
    static Value to(std::int64_t v) { return Value(v); }
};
template <> struct Codec<std::uint64_t> : ScalarCodec<std::uint64_t> {
    static std::string_view expected() { return "u64"; }
    static void write(Writer& w, std::uint64_t v) { w.u64(v); }
    static Value to(std::uint64_t v) { return Value(v); }
};
template <> struct Codec<std::uint32_t> : ScalarCodec<std::uint32_t> {
    static std::string_view expected() { return "u32"; }
    // There is no separate 32-bit call here: the value widens to 64 bits without loss. The range
    // is enforced on reading, where number_into refuses anything above 4294967295.
    static void write(Writer& w, std::uint32_t v) { w.u64(v); }
    static Value to(std::uint32_t v) { return Value(v); }
};
template <> struct Codec<double> : ScalarCodec<double> {
    static std::string_view expected() { return "f64"; }
    static void write(Writer& w, double v) { w.f64(v); }
    static Value to(double v) { return Value(v); }
};

template <> struct Codec<Value> {
    static std::string_view expected() { return "any valid JSON value"; }
    static bool read(Reader& r, Value& out, std::string_view) { return read_value(r, out); }
    static bool from(const Value& v, Value& out, std::string_view, std::string&) {
        out = v;
        return true;
    }
    static void write(Writer& w, const Value& v) { write_value(w, v); }
    static Value to(const Value& v) { return v; }
};

// Null stands for absent; anything else is read as T.
template <class T> struct Codec<std::optional<T>> {
    // The text of T is used unchanged, so a wrong value in an optional string is reported as
    // \"expected a string\", with no hint that null would also do.
    static std::string_view expected() { return Codec<T>::expected(); }
    static bool read(Reader& r, std::optional<T>& out, std::string_view expected) {
        // The first letter is enough to decide, as no other JSON value begins with 'n'. For an
        // optional Value this means that null is read as absent and not as a Value holding null.
        if (r.peek() == 'n') {
            out.reset();
            return r.read_literal("null");
        }
        // emplace() makes a fresh T for the codec to fill, so nothing of an earlier value
        // survives. If the read fails, the optional is left holding that partly read T.
        return Codec<T>::read(r, out.emplace(), expected);
    }
    static bool from(const Value& v, std::optional<T>& out, std::string_view expected, std::string& err) {
        if (v.is_null()) {
            out.reset();
            return true;
        }
        return Codec<T>::from(v, out.emplace(), expected, err);
    }
    static void write(Writer& w, const std::optional<T>& v) {
        if (!v)
            return w.null();
        Codec<T>::write(w, *v);
    }
    static Value to(const std::optional<T>& v) { return v ? Codec<T>::to(*v) : Value(); }
};

template <class T, class A> struct Codec<std::vector<T, A>> {
    static std::string_view expected() { return "a sequence"; }
    // The caller's expected text is unnamed and ignored: a list is reported as \"a sequence\" even
    // when the record field has its own wording. The map and record codecs do the same.
    static bool read(Reader& r, std::vector<T, A>& out, std::string_view) {
        if (r.peek() != '[')
            return r.type_error(expected());
        // A list of large elements (a large game's files, held for a whole
        // install) is counted first, by a walk that stores nothing: it then takes
        // its space once, without the copies and the unused half that growth
        // leaves. Small elements' growth costs less than the walk. The space
        // taken ahead stays within twice the list's text, so that a list of tiny
        // wrong elements is refused at its first without a large reservation.
        constexpr bool counted = sizeof(T) >= 64;
        if constexpr (counted)
            out.reserve(out.size() + r.count_elements(sizeof(T) / 2));
        if (!r.enter())
            return false;
        bool first = true;
        for (;;) {
            bool more = false;
            // Two results come back: a false return is a syntax error, while true with `more`
            // false is the normal end of the list. `first` is shared between the calls and must
            // start as true for each list.
            if (!r.next_element(first, more))
                return false;
            if (!more)
                break;
            // The element is built in place and then filled, which spares a move but leaves a
            // partly read element at the end of `out` on failure. Its codec needs a real T&, which
            // std::vector<bool> cannot give.
            if (!Codec<T>::read(r, out.emplace_back(), Codec<T>::expected()))
                return false;
        }
        // Growth leaves up to half the space unused where nothing was counted
        // or the count fell short; none where it was exact.
        out.shrink_to_fit();
        r.leave();
        return true;
    }
    static bool from(const Value& v, std::vector<T, A>& out, std::string_view, std::string& err) {
        if (v.kind() != Value::Kind::array) {
            err = invalid_type(unexpected_form(v), expected());
            return false;
        }
        // The length is known here, so a single reservation does and no shrinking is needed
        // afterwards.
        out.reserve(v.as_array().size());
        for (const Value& e : v.as_array()) {
            if (!Codec<T>::from(e, out.emplace_back(), Codec<T>::expected(), err))
                return false;
        }
        return true;
    }
    static void write(Writer& w, const std::vector<T, A>& v) {
        w.raw('[');
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i != 0)
                w.raw(',');
            Codec<T>::write(w, v[i]);
        }
        w.raw(']');
    }
    static Value to(const std::vector<T, A>& v) {
        Value::Array a;
        a.reserve(v.size());
        for (const T& e : v)
            a.push_back(Codec<T>::to(e));
        return Value(std::move(a));
    }
};

// A hash map from text: a repeated key keeps its later value.
template <class T, class H, class E, class A> struct Codec<std::unordered_map<std::string, T, H, E, A>> {
    using Map = std::unordered_map<std::string, T, H, E, A>;
    static std::string_view expected() { return "a map"; }
    static bool read(Reader& r, Map& out, std::string_view) {
        if (r.peek() != '{')
            return r.type_error(expected());
        if (!r.enter())
            return false;
        bool first = true;
        for (;;) {
            bool more = false;
            std::string_view key;
            if (!r.next_member(first, more, key))
                return false;
            if (!more)
                break;
            // The key is only a view handed out by the reader, so it is copied before colon() and
            // the value's read move the reader on.
            std::string k(key);
            // Each value starts from a new T, so a repeated key replaces the earlier value whole.
            // For a map of lists, {\"a\":[1,2],\"a\":[3]} gives a list holding just 3, not all
            // three numbers.
            T value{};
            if (!r.colon() || !Codec<T>::read(r, value, Codec<T>::expected()))
                return false;
            out.insert_or_assign(std::move(k), std::move(value));
        }
        r.leave();
        return true;
    }
    static bool from(const Value& v, Map& out, std::string_view, std::string& err) {
        if (v.kind() != Value::Kind::object) {
            err = invalid_type(unexpected_form(v), expected());
            return false;
        }
        for (const auto& [k, e] : v.as_object()) {
            T value{};
            if (!Codec<T>::from(e, value, Codec<T>::expected(), err))
                return false;
            out.insert_or_assign(k, std::move(value));
        }
        return true;
    }
    // Members come out in the hash map's iteration order, which is unspecified, so equal maps may
    // give different text. Do not compare or hash this output.
    static void write(Writer& w, const Map& v) {
        w.raw('{');
        bool first = true;
        for (const auto& [k, e] : v) {
            if (!first)
                w.raw(',');
            first = false;
            w.key(k);
            Codec<T>::write(w, e);
        }
        w.raw('}');
    }
    static Value to(const Map& v) {
        Value::Object o;
        for (const auto& [k, e] : v)
            o.insert_or_assign(k, Codec<T>::to(e));
        return Value(std::move(o));
    }
};

// A record is accepted in two forms: an object, matched by key in any order, or an array, matched
// by position in the order of Traits::fields. It is always written as an object. Reordering the
// fields therefore changes what the array form means.
template <Record T> struct Codec<T> {
    using Traits = RecordTraits<T>;
    static constexpr std::size_t count = field_count<T>();
    // `seen` is a 64-bit mask with one bit for each field; a field at index 64 would need a shift
    // by the full width, which is undefined.
    static_assert(count <= 64, "a record has at most 64 fields");
    using Seq = std::make_index_sequence<count>;

    // The text is built once per record type and kept in a static, because the returned view must
    // outlive the call.
    static std::string_view expected() {
        static const std::string text = "struct " + std::string(Traits::name);
        return text;
    }

    static bool read(Reader& r, T& out, std::string_view) {
        int c = r.peek();
        if (c == '{')
            return read_object(r, out);
        if (c == '[')
            return read_array(r, out);
        return r.type_error(expected());
    }

    static bool from(const Value& v, T& out, std::string_view, std::string& err) {
        if (v.kind() == Value::Kind::object)
            return from_object(v.as_object(), out, err);
        if (v.kind() == Value::Kind::array)
            return from_array(v.as_array(), out, err);
        err = invalid_type(unexpected_form(v), expected());
        return false;
    }

    static void write(Writer& w, const T& v) {
        w.raw('{');
        bool first = true;
        write_fields(w, v, first, Seq{});
        w.raw('}');
    }

    static Value to(const T& v) {
        Value::Object o;
        to_fields(o, v, Seq{});
        return Value(std::move(o));
    }

    // Declaration index of a key, or nullopt.
    static std::optional<std::size_t> index_of(std::string_view key) { return index_of(key, Seq{}); }

    // The object form whose opening brace is next, and the array form whose bracket is next.
    static bool read_object(Reader& r, T& out) {
        if (!r.enter())
            return false;
        std::uint64_t seen = 0;
        bool first = true;
        for (;;) {
            bool more = false;
            std::string_view key;
            if (!r.next_member(first, more, key))
                return false;
            if (!more)
                break;
            // 1 goes on to the next member and 0 stops with the error already in the reader. -1
            // means an unknown key, whose colon and value must still be consumed before the next
            // member can be read.
            int result = member(r, out, key, seen, Seq{});
            if (result == 0)
                return false;
            if (result < 0 && !(r.colon() && r.skip_value()))
                return false;
        }
        r.leave();
        std::string message;
        // Checked only after the closing brace, since keys may come in any order. With required
        // fields a and b and an optional c, {\"a\":1,\"c\":2} leaves `seen` at binary 101; bit 1
        // is clear, so the message is \"missing field `b`\".
        if (!check_missing(seen, message, Seq{}))
            return r.fail_at(std::move(message), r.offset() - 1);
        return true;
    }

    static bool read_array(Reader& r, T& out) {
        if (!r.enter())
            return false;
        bool first = true;
        bool ended = false;
        if (!array_fields(r, out, first, ended, Seq{}))
            return false;
        // When the array ran out among the fields, its end has already been read and must not be
        // asked for again. Otherwise one more call is needed, both to consume the closing bracket
        // and to refuse an extra element.
        if (!ended) {
            bool more = false;
            if (!r.next_element(first, more))
                return false;
            if (more)
                return r.fail_at("trailing characters", r.offset());
        }
        r.leave();
        return true;
    }

    // The object form and the array form of a generic value.
    static bool from_object(const Value::Object& o, T& out, std::string& err) {
        std::uint64_t seen = 0;
        for (const auto& [k, v] : o) {
            // Only 0 is a failure; -1, an unknown key, is passed over just as in the text form.
            // `seen` serves the check for missing fields alone here, with no test for duplicates.
            if (from_member(v, out, k, seen, err, Seq{}) == 0)
                return false;
        }
        return check_missing(seen, err, Seq{});
    }

    static bool from_array(const Value::Array& a, T& out, std::string& err) {
        if (!from_elements(a, out, err, Seq{}))
            return false;
        // Tested after the fields, so a wrong element among the first `count` is reported before
        // the surplus. Four elements for a record of three fields give \"invalid length 4,
        // expected fewer elements in array\".
        if (a.size() > count) {
            err = invalid_length(a.size(), "fewer elements in array");
            return false;
        }
        return true;
    }

  private:
    template <std::size_t I> static constexpr const auto& field() { return std::get<I>(Traits::fields); }
    using Fields = std::remove_cvref_t<decltype(Traits::fields)>;
    template <std::size_t I> using MemberOf = typename std::tuple_element_t<I, Fields>::member_type;
    // A field's own wording wins over that of its type. The choice is made at compile time, so the
    // codec's text is asked for only where the field has none.
    template <std::size_t I> static std::string_view expected_of() {
        constexpr std::string_view own = field<I>().expected;
        if constexpr (own.empty())
            return Codec<MemberOf<I>>::expected();
        return own;
    }
    static std::string length_text() { return element_count_text(Traits::name, count); }

    template <std::size_t I> static bool read_field(Reader& r, T& out) {
        return Codec<MemberOf<I>>::read(r, out.*(field<I>().member), expected_of<I>());
    }

    // 1: read, 0: failed, -1: not a key of this record.
    template <std::size_t I> static int read_member(Reader& r, T& out, std::uint64_t& seen) {
        constexpr std::uint64_t bit = std::uint64_t{1} << I;
        // Tested before the colon is read, so the offset still belongs to the repeated key. Unlike
        // the map codec, which keeps the later value, a record refuses the repetition, even when
        // both values are equal.
        if (seen & bit) {
            r.fail_at("duplicate field `" + std::string(field<I>().key) + "`", r.offset() - 1);
            return 0;
        }
        seen |= bit;
        return r.colon() && read_field<I>(r, out) ? 1 : 0;
    }
    template <std::size_t... I>
    static int member(Reader& r, T& out, std::string_view key, std::uint64_t& seen,
                      std::index_sequence<I...>) {
        // Stays -1 unless a key matches. The fold below stops at the first match whether the read
        // succeeded or not, because the comma expression yields true in both cases.
        int result = -1;
        (void)((key == field<I>().key ? (result = read_member<I>(r, out, seen), true) : false) || ...);
        return result;
    }

    template <std::size_t... I>
    static bool check_missing(std::uint64_t seen, std::string& message, std::index_sequence<I...>) {
        // The && fold stops at the first required field whose bit is clear, so the message names
        // the earliest one in declaration order. The comma expression stores the message and
        // yields false.
        return ((field<I>().presence != Presence::required || (seen & (std::uint64_t{1} << I)) ||
                 (message = "missing field `" + std::string(field<I>().key) + "`", false)) &&
                ...);
    }

    template <std::size_t I> static bool array_field(Reader& r, T& out, bool& first, bool& ended) {
        if (!ended) {
            bool more = false;
            if (!r.next_element(first, more))
                return false;
            if (more)
                return read_field<I>(r, out);
            // Remembered for the fields that follow: they no longer touch the reader and go
            // straight to the test of whether they may be missing.
            ended = true;
        }
        if constexpr (field<I>().may_be_missing_in_array())
            return true;
        return r.fail_at(invalid_length(I, length_text()), r.offset() - 1);
    }
    template <std::size_t... I>
    static bool array_fields(Reader& r, T& out, bool& first, bool& ended, std::index_sequence<I...>) {
        return (array_field<I>(r, out, first, ended) && ...);
    }

    template <std::size_t I>
    static int from_member(const Value& v, T& out, std::string_view key, std::uint64_t& seen,
                           std::string& err) {
        if (key != field<I>().key)
            return -1;
        seen |= std::uint64_t{1} << I;
        return Codec<MemberOf<I>>::from(v, out.*(field<I>().member), expected_of<I>(), err) ? 1 : 0;
    }
    template <std::size_t... I>
    static int from_member(const Value& v, T& out, std::string_view key, std::uint64_t& seen,
                           std::string& err, std::index_sequence<I...>) {
        // A result of 0 also ends the fold, so a failed conversion is not mistaken for an unknown
        // key and its message in `err` is kept.
        int result = -1;
        (void)(((result = from_member<I>(v, out, key, seen, err)) >= 0) || ...);
        return result;
    }

    template <std::size_t I> static bool from_element(const Value::Array& a, T& out, std::string& err) {
        if (I < a.size())
            return Codec<MemberOf<I>>::from(a[I], out.*(field<I>().member), expected_of<I>(), err);
        // A field that may be missing keeps the value `out` was constructed with.
        if constexpr (field<I>().may_be_missing_in_array())
            return true;
        err = invalid_length(I, length_text());
        return false;
    }
    template <std::size_t... I>
    static bool from_elements(const Value::Array& a, T& out, std::string& err, std::index_sequence<I...>) {
        return (from_element<I>(a, out, err) && ...);
    }
    // Shared by write_fields and to_fields, so text and generic value leave out the same fields.
    // Only an optional can be left out; the compile-time branch keeps `!` from being applied to
    // member types that do not have it. An absent optional without omit_when_absent is written as
    // null.
    template <std::size_t I> static bool skipped(const T& v) {
        if constexpr (is_optional<MemberOf<I>>::value)
            return field<I>().omit_when_absent && !(v.*(field<I>().member));
        return false;
    }
    template <std::size_t... I>
    static void write_fields(Writer& w, const T& v, bool& first, std::index_sequence<I...>) {
        (write_field<I>(w, v, first), ...);
    }
    template <std::size_t I> static void write_field(Writer& w, const T& v, bool& first) {
        if (skipped<I>(v))
            return;
        // The comma depends on whether a field was written before, not on the index. If the first
        // field is left out and the second is 2, the result is {\"b\":2} with no stray comma.
        if (!first)
            w.raw(',');
        first = false;
        w.key(field<I>().key);
        Codec<MemberOf<I>>::write(w, v.*(field<I>().member));
    }
    template <std::size_t... I>
    static void to_fields(Value::Object& o, const T& v, std::index_sequence<I...>) {
        ((skipped<I>(v) ? void()
                        : void(o.insert_or_assign(std::string(field<I>().key),
                                                  Codec<MemberOf<I>>::to(v.*(field<I>().member))))),
         ...);
    }
    // A linear search over the keys, giving the position in Traits::fields, the same number that
    // selects a field's bit in `seen`.
    template <std::size_t... I>
    static std::optional<std::size_t> index_of(std::string_view key, std::index_sequence<I...>) {
        std::optional<std::size_t> found;
        (void)((key == field<I>().key ? (found = I, true) : false) || ...);
        return found;
    }
};

// Reads a whole document: one value of T followed by nothing but whitespace.
template <class T> Result<T> read_json(std::string_view text) {
    Reader r(text);
    T out{};
    // finish() runs only after a successful read, so an error inside the value is not replaced by
    // one about what follows it.
    if (!Codec<T>::read(r, out, Codec<T>::expected()) || !r.finish())
        return fail(r.error());
    return out;
}

template <class T> Result<T> from_value(const Value& v) {
    // Value-initialized so that a field absent from the input keeps its default instead of an
    // indeterminate value.
    T out{};
    std::string err;
    if (!Codec<T>::from(v, out, Codec<T>::expected(), err))
        return fail(std::move(err));
    return out;
}

template <class T> std::string to_json(const T& v) {
    Writer w;
    Codec<T>::write(w, v);
    return w.take();
}

template <class T> Value to_value(const T& v) {
    return Codec<T>::to(v);
}

template <Record T> std::optional<std::size_t> field_index(std::string_view key) {
    return Codec<T>::index_of(key);
}

} // namespace vmq::json
