#pragma once
// What the opener passes on of a "mailto:" address that came from the site (a
// store link, say): the recipients and the "subject" and "body" fields. Other
// fields ("attach", "cc", "bcc", "to" and the rest) would let a site make the
// user's mail program attach a file or write to others, so they are dropped.

#include <string>
#include <string_view>

namespace vmq {

// The address with only its "subject" and "body" query fields (names compared
// without regard to letter case, after percent-decoding), in their order, and
// without a fragment. Any address that is not "mailto:" is answered unchanged.
std::string keep_mail_fields(std::string_view url);

} // namespace vmq
