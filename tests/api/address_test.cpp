// Query encoding and the trimming of signed addresses for display.

#include "api/address.h"

#include <gtest/gtest.h>

namespace vmq {
namespace {

// Only letters, digits and "*-._" pass unchanged. A space becomes "+", so a literal "+" must
// become %2B, and "~" is escaped too. Text beyond ASCII is escaped byte by byte in UTF-8, as "é"
// gives %C3%A9. The NUL row needs an explicit length, or the string would end before it.
TEST(FormUrlencode, EncodesLikeAnHtmlForm) {
    struct Row {
        std::string in;
        std::string out;
    } rows[] = {
        {"azAZ09*-._", "azAZ09*-._"},
        {"a b", "a+b"},
        {"a+b&c=d", "a%2Bb%26c%3Dd"},
        {"~!'()/?#%", "%7E%21%27%28%29%2F%3F%23%25"},
        {"é€", "%C3%A9%E2%82%AC"},
        {std::string("\0\n", 2), "%00%0A"},
        {"", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(form_urlencode(row.in), row.out) << row.in;
}

// No pairs means no "?" either. Pairs are neither sorted nor merged: "b" appears twice, and its
// empty value keeps the "=".
TEST(AddressWithQuery, JoinsPairsInOrder) {
    EXPECT_EQ(address_with_query("http://h/p", {}), "http://h/p");
    EXPECT_EQ(address_with_query("http://h/p", {{"b", "1"}, {"a", "x y"}, {"b", ""}}),
              "http://h/p?b=1&a=x+y&b=");
}

// A signed address's query is a short-lived credential and never reaches a text.
TEST(WithoutQuery, DropsQueryAndFragment) {
    struct Row {
        std::string in;
        std::string out;
    } rows[] = {
        {"https://cdn.test/files/a.rpa?expires=1&signature=abc", "https://cdn.test/files/a.rpa"},
        {"https://cdn.test/files/a.rpa#frag", "https://cdn.test/files/a.rpa"},
        {"https://cdn.test/files/a.rpa", "https://cdn.test/files/a.rpa"},
        {"https://cdn.test/?", "https://cdn.test/"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(without_query(row.in), row.out);
}

} // namespace
} // namespace vmq
