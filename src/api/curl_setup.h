#pragma once
// The one libcurl setup of the launcher, shared by the HTTP client (http.h) and the
// engine's downloads: typed owners of libcurl's handles, its process-wide start,
// and the options every transfer sets.

#include <curl/curl.h>
#include <memory>

namespace vmq::curl {

struct EasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiFree {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ShareFree {
    void operator()(CURLSH* share) const { curl_share_cleanup(share); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

using Easy = std::unique_ptr<CURL, EasyFree>;
using Multi = std::unique_ptr<CURLM, MultiFree>;
using Share = std::unique_ptr<CURLSH, ShareFree>;
using HeaderList = std::unique_ptr<curl_slist, ListFree>;
using Url = std::unique_ptr<CURLU, UrlFree>;

// New handles, after libcurl's process-wide start (done once); null when libcurl
// cannot make one.
Easy new_easy();
Multi new_multi();
Share new_share();

// Adds a line to the list; the list is kept as it was when libcurl cannot add it.
void append(HeaderList& list, const char* line);

// What every transfer sets: http and https only, no signals (transfers run on
// worker threads), TLS peers verified against the system's roots, and large reads,
// so that a body of gigabytes arrives in far fewer rounds of the transfer loops.
void set_common_options(CURL* easy);

} // namespace vmq::curl
