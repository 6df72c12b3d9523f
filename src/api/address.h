#pragma once
// Building and trimming request addresses.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vmq {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded form of one key or value: ASCII letters, digits
// and "*-._" stay, a space becomes "+", every other byte becomes %XX (upper-case hex).
std::string form_urlencode(std::string_view text);

// base, then "?" and the pairs joined by "&" when there are any.
std::string address_with_query(std::string_view base, const QueryPairs& query);

// The address without its query and fragment. Signed download addresses carry a
// short-lived credential in their query, so texts shown to the user use this form.
std::string without_query(std::string_view address);

} // namespace vmq
