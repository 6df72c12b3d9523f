#pragma once
// The site's REST endpoints on a FakeSite, answered from fixture data: pairing
// (start, poll, and the pairing page "/?vmq_pair=CODE" that approves a code),
// profile, library per platform, calendar, reviews, review posting and signing.

#include "fake_site/fake_site.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vmq::test {

inline constexpr const char* kValidToken = "token-valid";
inline constexpr const char* kRevokedToken = "token-revoked";
inline constexpr const char* kFullSlug = "moonlit-letters";
inline constexpr const char* kMinimalSlug = "quiet-harbor";

struct SiteData {
    // Known tokens; true marks a revoked one. Unknown and revoked tokens get 401.
    std::map<std::string, bool> tokens;
    std::string me;                               // the profile document
    std::map<std::string, std::string> libraries; // platform -> library document
    std::string library_fallback;                 // for any other platform text
    std::string calendar;                         // the calendar document
    std::map<std::string, std::string> reviews;   // slug -> reviews document; others 404
    // Answers to POST /review, used up in order; {"success":true} once empty.
    std::deque<Reply> review_replies;
    // Pairing codes: issued by /session/start, approved by the pairing page.
    std::map<std::string, std::string> approved_codes; // code -> token
    std::map<std::string, bool> pending_codes;
    bool approve_on_poll = false; // approve a code at its first poll (unattended demos)
    int next_code = 1;
    long long sign_expires_at = 1900000000;
};

struct SiteStore {
    std::mutex mutex;
    SiteData data;

    template <class F> decltype(auto) edit(F&& f) {
        std::lock_guard lock(mutex);
        return f(data);
    }
};

// Two games per platform ("moonlit-letters" with every field, "quiet-harbor" with
// only the required ones), a profile, a calendar and reviews of both games.
SiteData fixture_site_data();

std::shared_ptr<SiteStore> add_site_routes(FakeSite& site, SiteData data = fixture_site_data());

} // namespace vmq::test
