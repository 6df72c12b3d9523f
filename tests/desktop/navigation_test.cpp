#include "desktop/linux/shell/navigation.h"

#include <gtest/gtest.h>

namespace vmq::webview {
namespace {

struct AddressCase {
    const char* uri;
    bool pages;
};

// Only the pages' own origin; the scheme under any other host, port or user would
// load the pages as another origin.
const AddressCase address_cases[] = {
    {"app://localhost/", true},
    {"app://localhost/index.html", true},
    {"app://localhost/self-check.html?mode=bridge#x", true},
    {"app://localhost", true},
    {"APP://LOCALHOST/index.html", true},
    {"app://evil.example/", false},
    {"app://localhost.evil.example/", false},
    {"app://evillocalhost/", false},
    {"app://localhost:8080/", false},
    {"app://user@localhost/", false},
    {"app:///index.html", false},
    {"app:index.html", false},
    {"app:", false},
    {"sprite://localhost/a", false},
    {"http://localhost/", false},
    {"about:blank", false},
    {"", false},
};

TEST(PagesAddress, AcceptsOnlyAppLocalhost) {
    for (const AddressCase& c : address_cases)
        EXPECT_EQ(is_pages_address(c.uri), c.pages) << c.uri;
}

} // namespace
} // namespace vmq::webview
