#pragma once
// The players' reviews of one game as the site sends them: the summary, every
// review, the signed-in account's own reviews and the spread over star values.

#include "common/result.h"
#include "json/reader.h"
#include "json/record.h"
#include "json/writer.h"
#include "records/store_link.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace vmq {

struct ReviewItem {
    std::string author;
    double rating = 0.0;
    std::string review_text;
    std::string game_version;
    std::string perspective;
    std::int64_t created_at = 0;

    bool operator==(const ReviewItem&) const = default;
};

struct MyReview {
    std::string version;
    std::string display_version;
    double rating = 0.0;
    std::string review_text;
    std::string perspective;

    bool operator==(const MyReview&) const = default;
};

struct LauncherReviews {
    ReviewSummary summary;
    std::vector<ReviewItem> reviews;
    std::vector<MyReview> mine;
    std::vector<std::int64_t> distribution; // ratings per star value, one star first

    bool operator==(const LauncherReviews&) const = default;
};

// The whole body of the site's reviews answer.
Result<LauncherReviews> launcher_reviews_from_json(std::string_view text);
Result<ReviewItem> review_item_from_json(json::Reader& r);
Result<MyReview> my_review_from_json(json::Reader& r);
void review_item_to_json(const ReviewItem& item, json::Writer& w);
void my_review_to_json(const MyReview& review, json::Writer& w);
// The answer of "get_reviews": always the object form with all four members.
std::string launcher_reviews_response(const LauncherReviews& reviews);

} // namespace vmq

template <> struct vmq::json::RecordTraits<vmq::ReviewItem> {
    static constexpr std::string_view name = "ReviewItem";
    static constexpr auto fields = std::tuple{
        required("author", &ReviewItem::author),           required("rating", &ReviewItem::rating),
        required("reviewText", &ReviewItem::review_text),  required("gameVersion", &ReviewItem::game_version),
        required("perspective", &ReviewItem::perspective), required("createdAt", &ReviewItem::created_at),
    };
};

template <> struct vmq::json::RecordTraits<vmq::MyReview> {
    static constexpr std::string_view name = "MyReview";
    static constexpr auto fields = std::tuple{
        required("version", &MyReview::version),
        defaulted("displayVersion", &MyReview::display_version),
        required("rating", &MyReview::rating),
        required("reviewText", &MyReview::review_text),
        required("perspective", &MyReview::perspective),
    };
};

template <> struct vmq::json::RecordTraits<vmq::LauncherReviews> {
    static constexpr std::string_view name = "LauncherReviews";
    static constexpr auto fields = std::tuple{
        required("summary", &LauncherReviews::summary),
        defaulted("reviews", &LauncherReviews::reviews),
        defaulted("mine", &LauncherReviews::mine),
        defaulted("distribution", &LauncherReviews::distribution),
    };
};
