// The JSON text reader and the generic-value reader on arbitrary bytes: no crash,
// and whatever reads successfully, written back, reads back equal.

#include "json/codec.h"
#include "records/pairing.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace {

struct Inner {
    std::string s;
    std::optional<bool> b;
    bool operator==(const Inner&) const = default;
};

// Every field type and presence, mostly defaulted so that many inputs read.
struct Sample {
    std::int64_t i = 0;
    std::uint64_t u = 0;
    std::uint32_t w = 0;
    double f = 0;
    std::optional<std::string> t;
    std::vector<Inner> list;
    std::unordered_map<std::string, std::int64_t> map;
    std::optional<Inner> inner;
    vmq::json::Value any;
    bool operator==(const Sample&) const = default;
};

} // namespace

template <> struct vmq::json::RecordTraits<Inner> {
    static constexpr std::string_view name = "Inner";
    static constexpr auto fields = std::tuple{required("s", &Inner::s), optional("b", &Inner::b)};
};

template <> struct vmq::json::RecordTraits<Sample> {
    static constexpr std::string_view name = "Sample";
    static constexpr auto fields = std::tuple{
        defaulted("i", &Sample::i),       defaulted("u", &Sample::u),
        defaulted("w", &Sample::w),       defaulted("f", &Sample::f),
        optional_absent("t", &Sample::t), defaulted("list", &Sample::list),
        defaulted("map", &Sample::map),   optional_absent("inner", &Sample::inner).omitted_when_absent(),
        defaulted("any", &Sample::any),
    };
};

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

// Written text of T reads back as the same T, and writes the same text again.
template <class T> void text_round_trip(const T& v) {
    std::string text = vmq::json::to_json(v);
    auto back = vmq::json::read_json<T>(text);
    require(back.ok());
    require(back.value() == v);
    // Hash maps may yield their entries in another order after reading back.
    require(std::is_same_v<T, Sample> || vmq::json::to_json(back.value()) == text);
}

template <class T> void value_round_trip(const T& v) {
    auto back = vmq::json::from_value<T>(vmq::json::to_value(v));
    require(back.ok());
    require(back.value() == v);
}

template <class T> void check_record(std::string_view text, const vmq::json::Value* value) {
    if (auto r = vmq::json::read_json<T>(text); r.ok()) {
        text_round_trip(r.value());
        value_round_trip(r.value());
    }
    if (value == nullptr)
        return;
    if (auto r = vmq::json::from_value<T>(*value); r.ok()) {
        text_round_trip(r.value());
        value_round_trip(r.value());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = vmq::json::read_json<vmq::json::Value>(text);
    if (value.ok()) {
        std::string written = vmq::json::to_json(value.value());
        auto back = vmq::json::read_json<vmq::json::Value>(written);
        require(back.ok());
        require(back.value() == value.value());
        require(vmq::json::to_json(back.value()) == written);
    }
    const vmq::json::Value* v = value.ok() ? &value.value() : nullptr;
    check_record<Sample>(text, v);
    check_record<std::vector<vmq::StartResp>>(text, v);
    return 0;
}
