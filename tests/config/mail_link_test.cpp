// A site's mail link reaches the mail program with its recipients, subject and
// body only: nothing attached, nobody added.

#include "config/mail_link.h"

#include <gtest/gtest.h>
#include <string>

namespace vmq {
namespace {

TEST(MailLink, KeepsOnlySubjectAndBody) {
    struct Row {
        std::string url;
        std::string opened;
    };
    const Row rows[] = {
        {"mailto:a@example.com?attach=/etc/passwd&body=x", "mailto:a@example.com?body=x"},
        {"mailto:a@example.com?subject=Hi%20there&cc=b@example.com&body=x&bcc=c@example.com",
         "mailto:a@example.com?subject=Hi%20there&body=x"},
        {"MAILTO:a@example.com?Subject=Hi&%61ttach=%2Fetc%2Fpasswd&to=b@example.com",
         "MAILTO:a@example.com?Subject=Hi"},
        {"mailto:a@example.com?%73ubject=Hi", "mailto:a@example.com?%73ubject=Hi"},
        {"mailto:a@example.com?attachment=~/.ssh/id_rsa", "mailto:a@example.com"},
        {"mailto:a@example.com?body=a%26attach%3Dx#frag", "mailto:a@example.com?body=a%26attach%3Dx"},
        {"mailto:a@example.com", "mailto:a@example.com"},
        {"mailto:?subject=s&&body", "mailto:?subject=s&body"},
        // Other addresses pass unchanged.
        {"https://example.com/store?attach=1&x=2#top", "https://example.com/store?attach=1&x=2#top"},
        {"tel:+123?attach=1", "tel:+123?attach=1"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(keep_mail_fields(row.url), row.opened) << row.url;
}

} // namespace
} // namespace vmq
