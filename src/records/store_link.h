/*
 * Declares three plain records with their JSON conversions, which share one pattern: read at a
 * reader's position, read from a generic array or object, append to a writer, or turn into a
 * generic value. The RecordTraits at the end tie JSON names to struct members. As template
 * specialisations they must be seen before any code that makes the engine use these types, so
 * include this header there.
 */
#pragma once
// The small records that travel inside a game: a named store link, the
// announced next version and the players' rating summary (also the summary of
// a reviews document).

#include "common/result.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/value.h"
#include "json/writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace vmq {

struct StoreLink {
    std::string name;
    std::string url;

    // Both texts must match exactly, so two spellings of one address count as different links.
    bool operator==(const StoreLink&) const = default;
};

struct PendingVersion {
    std::string version;
    std::int64_t unlock_tier = 0;
    std::optional<std::int64_t> unlocks_at; // none when the site gives no time

    // An empty unlocks_at and a time of 0 compare unequal, since std::optional keeps them apart.
    bool operator==(const PendingVersion&) const = default;
};

struct ReviewSummary {
    double avg = 0.0;
    std::int64_t rating_count = 0;
    std::int64_t review_count = 0;

    // avg is compared exactly, without tolerance; a NaN average would make a summary unequal even
    // to itself.
    bool operator==(const ReviewSummary&) const = default;
};

Result<StoreLink> store_link_from_json(json::Reader& r);
Result<StoreLink> store_link_from_value_array(const json::Value::Array& elements);
Result<StoreLink> store_link_from_value_object(const json::Value::Object& members);
void store_link_to_json(const StoreLink& link, json::Writer& w);
json::Value store_links_to_value(const std::vector<StoreLink>& links);

Result<PendingVersion> pending_version_from_json(json::Reader& r);
Result<PendingVersion> pending_version_from_value_array(const json::Value::Array& elements);
Result<PendingVersion> pending_version_from_value_object(const json::Value::Object& members);
void pending_version_to_json(const PendingVersion& pending, json::Writer& w);
json::Value pending_version_to_value(const PendingVersion& pending);

Result<ReviewSummary> review_summary_from_json(json::Reader& r);
Result<ReviewSummary> review_summary_from_value_array(const json::Value::Array& elements);
Result<ReviewSummary> review_summary_from_value_object(const json::Value::Object& members);
void review_summary_to_json(const ReviewSummary& summary, json::Writer& w);
json::Value review_summary_to_value(const ReviewSummary& summary);

} // namespace vmq

template <> struct vmq::json::RecordTraits<vmq::StoreLink> {
    static constexpr std::string_view name = "StoreLink";
    // Array input carries no names, so keep the order of these entries stable as well as their
    // names.
    static constexpr auto fields = std::tuple{
        required("name", &StoreLink::name),
        required("url", &StoreLink::url),
    };
};

template <> struct vmq::json::RecordTraits<vmq::PendingVersion> {
    static constexpr std::string_view name = "PendingVersion";
    // The quoted names belong to the document format: "unlocksAt" fills unlocks_at. Renaming the
    // struct member leaves the format alone, while changing the quoted name does not.
    static constexpr auto fields = std::tuple{
        required("version", &PendingVersion::version),
        required("unlockTier", &PendingVersion::unlock_tier),
        optional("unlocksAt", &PendingVersion::unlocks_at),
    };
};

template <> struct vmq::json::RecordTraits<vmq::ReviewSummary> {
    static constexpr std::string_view name = "ReviewSummary";
    // The initial values in the struct matter here, because these members are defaulted: 0.0 for
    // the average and 0 for both counts.
    static constexpr auto fields = std::tuple{
        defaulted("avg", &ReviewSummary::avg),
        defaulted("ratingCount", &ReviewSummary::rating_count),
        defaulted("reviewCount", &ReviewSummary::review_count),
    };
};
