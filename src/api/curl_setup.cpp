/*
 * Hands out owned libcurl handles, starting the library on first use, so callers need no set-up
 * call of their own.
 */
#include "api/curl_setup.h"

#include <mutex>

namespace vmq::curl {
namespace {

void global_init() {
    static std::once_flag once;
    // Threads arriving together wait until the first has finished the start.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

Easy new_easy() {
    global_init();
    return Easy(curl_easy_init());
}

Multi new_multi() {
    global_init();
    return Multi(curl_multi_init());
}

Share new_share() {
    global_init();
    return Share(curl_share_init());
}

void append(HeaderList& list, const char* line) {
    if (curl_slist* longer = curl_slist_append(list.get(), line)) {
        // For a non-empty list libcurl returns the same head, so reset without release would free
        // the list just extended.
        list.release();
        list.reset(longer);
    }
}

void set_common_options(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 512L * 1024);
}

} // namespace vmq::curl
