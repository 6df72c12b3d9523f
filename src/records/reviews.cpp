/*
 * Reads and writes the reviews document as a whole text, and single reviews through a caller's
 * reader or writer.
 */
#include "records/reviews.h"

#include "records/record_io.h"

namespace vmq {

Result<LauncherReviews> launcher_reviews_from_json(std::string_view text) {
    return json::read_json<LauncherReviews>(text);
}
// On failure the reader's own error is returned and the partly filled review is dropped.
Result<ReviewItem> review_item_from_json(json::Reader& r) {
    return records::read_at<ReviewItem>(r);
}
Result<MyReview> my_review_from_json(json::Reader& r) {
    return records::read_at<MyReview>(r);
}
void review_item_to_json(const ReviewItem& item, json::Writer& w) {
    records::append_json(item, w);
}
void my_review_to_json(const MyReview& review, json::Writer& w) {
    records::append_json(review, w);
}
std::string launcher_reviews_response(const LauncherReviews& reviews) {
    return json::to_json(reviews);
}

} // namespace vmq
