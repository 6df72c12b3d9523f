#pragma once
// Reading a game's reviews from the site and posting the member's own review.

#include "common/result.h"
#include "core/app.h"
#include "core/app_state.h"
#include "json/value.h"
#include "records/reviews.h"

#include <string>

namespace vmq {

// Works offline too: the request is made whenever the site answers.
Result<LauncherReviews> get_reviews(App& app, AppState& state, std::string slug);

// The posted object: "perspective", "rating" (a float), "review_text", "slug",
// "version". Nothing is validated here; the site judges the review.
json::Value review_body(const std::string& slug, const std::string& version, double rating,
                        const std::string& text, const std::string& perspective);

// Refused while offline. The reply decides whatever its status: {"success": true}
// answers null, else its "error" text, else "Failed to submit review".
Result<void> submit_review(App& app, AppState& state, std::string slug, std::string version, double rating,
                           std::string text, std::string perspective);

} // namespace vmq
