#pragma once
// What the opener passes on of a "mailto:" address that came from the site (a
// store link, say): its recipients (the address's path and its "to", "cc" and
// "bcc" fields) and its "subject" and "body" fields. Any other field ("attach" and
// the like) would let a site make the user's mail program attach a file or do
// other things than write a letter, so it is dropped, whether it is joined by "&"
// or ";".

#include <string>
#include <string_view>

namespace vmq {

// A "mailto:" address (the scheme in any letter case) is rebuilt from the fields
// it keeps, in their order, each value percent-decoded and encoded again, so that
// nothing a value holds (an encoded "&", ";", "?" or line break) can reach the mail
// program as a field of its own: a line break in a subject or a body stays text of
// that field. Field names are compared after percent-decoding, without regard to
// letter case, and written in lower case; the fragment is dropped. Any other
// address is answered unchanged.
std::string keep_mail_fields(std::string_view url);

} // namespace vmq
