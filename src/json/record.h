#pragma once
// Declaring a record once for every JSON operation.
//
//   struct PollResp {
//       std::string status;
//       std::optional<std::string> token;
//   };
//   template <> struct vmq::json::RecordTraits<vmq::PollResp> {
//       static constexpr std::string_view name = "PollResp";
//       static constexpr auto fields = std::tuple{
//           required("status", &PollResp::status),
//           optional_absent("token", &PollResp::token),
//       };
//   };
//
// The tuple's order is the declaration order (array form, writing order). The
// field type follows from the member type: std::string, bool, std::int64_t,
// std::uint64_t, std::uint32_t, double, std::vector<X>, std::unordered_map<
// std::string, X>, json::Value, or another declared record. Fields that may be
// absent are std::optional<X>. A defaulted field takes the value its member has in
// a default-constructed record, so put the default in the member initialiser.
//
//   required         missing key or short array refused; null refused
//   defaulted        missing key or short array gives the default; null refused
//   optional         missing key or null gives absent; short array refused
//   optional_absent  missing key, short array or null gives absent
//
// Modifiers: .omitted_when_absent() leaves the key out when writing an absent
// value (optional fields only); .expecting("usize") changes the expected text
// named in messages (numbers only).
//
// The specialisation goes in the record's own header, after the struct. Then
// codec.h's read_json, from_value, to_json and to_value serve the record, lists
// of it and maps of it.

#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

namespace vmq::json {

template <class T> struct RecordTraits;

template <class T>
concept Record = requires {
    { RecordTraits<T>::name } -> std::convertible_to<std::string_view>;
    RecordTraits<T>::fields;
};

enum class Presence : unsigned char { required, defaulted, optional, optional_absent };

template <class T> struct is_optional : std::false_type {};
template <class T> struct is_optional<std::optional<T>> : std::true_type {};

template <class R, class M> struct Field {
    using record_type = R;
    using member_type = M;

    std::string_view key;
    M R::*member;
    Presence presence;
    bool omit_when_absent = false;
    std::string_view expected = {}; // empty: the member type's own expected text

    constexpr Field omitted_when_absent() const {
        Field f = *this;
        f.omit_when_absent = true;
        return f;
    }
    constexpr Field expecting(std::string_view text) const {
        Field f = *this;
        f.expected = text;
        return f;
    }
    // Whether a missing key or a short array leaves this field as it is.
    constexpr bool may_be_missing_in_array() const {
        return presence == Presence::defaulted || presence == Presence::optional_absent;
    }
};

template <class R, class M> constexpr Field<R, M> required(std::string_view key, M R::*member) {
    static_assert(!is_optional<M>::value, "a required field is not a std::optional");
    return {key, member, Presence::required};
}
template <class R, class M> constexpr Field<R, M> defaulted(std::string_view key, M R::*member) {
    static_assert(!is_optional<M>::value, "a defaulted field is not a std::optional");
    return {key, member, Presence::defaulted};
}
template <class R, class M> constexpr Field<R, M> optional(std::string_view key, M R::*member) {
    static_assert(is_optional<M>::value, "an optional field is a std::optional");
    return {key, member, Presence::optional};
}
template <class R, class M> constexpr Field<R, M> optional_absent(std::string_view key, M R::*member) {
    static_assert(is_optional<M>::value, "an optional field is a std::optional");
    return {key, member, Presence::optional_absent};
}

template <Record T> constexpr std::size_t field_count() {
    return std::tuple_size_v<std::remove_cvref_t<decltype(RecordTraits<T>::fields)>>;
}

} // namespace vmq::json
