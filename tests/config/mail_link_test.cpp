// A site's mail link reaches the mail program with its recipients, subject and
// body only: nothing attached, and nothing a value holds turns into a field.

#include "config/mail_link.h"

#include <gtest/gtest.h>
#include <string>

namespace vmq {
namespace {

TEST(MailLink, KeepsRecipientsSubjectAndBody) {
    struct Row {
        std::string url;
        std::string opened;
    };
    const Row rows[] = {
        // Recipients in the path and in "to", "cc" and "bcc" stay.
        {"mailto:a@example.com?to=b@example.com&cc=c@example.com&bcc=d@example.com",
         "mailto:a@example.com?to=b@example.com&cc=c@example.com&bcc=d@example.com"},
        {"mailto:a@example.com,b+tag@example.com", "mailto:a@example.com,b+tag@example.com"},
        {"mailto:?To=b@example.com&subject=Hi", "mailto:?to=b@example.com&subject=Hi"},
        // Every other field goes, however it is joined or spelt.
        {"mailto:a@example.com?attach=/etc/passwd&body=x", "mailto:a@example.com?body=x"},
        {"mailto:a@example.com?subject=Hi;attach=/etc/passwd;body=x",
         "mailto:a@example.com?subject=Hi&body=x"},
        {"MAILTO:a@example.com?Subject=Hi&%61ttach=%2Fetc%2Fpasswd", "MAILTO:a@example.com?subject=Hi"},
        {"mailto:a@example.com?%73ubject=Hi", "mailto:a@example.com?subject=Hi"},
        {"mailto:a@example.com?attachment=~/.ssh/id_rsa", "mailto:a@example.com"},
        // What a value holds stays in it, line breaks included.
        {"mailto:a@example.com?body=a%26attach%3Dx#frag", "mailto:a@example.com?body=a%26attach%3Dx"},
        {"mailto:a@example.com?subject=Hi%0D%0Aattach=/etc/passwd&body=one%0D%0Atwo%0Aattach%3Dx",
         "mailto:a@example.com?subject=Hi%0D%0Aattach%3D%2Fetc%2Fpasswd&body=one%0D%0Atwo%0Aattach%3Dx"},
        {"mailto:a@example.com?subject=a%3Battach%3Dx", "mailto:a@example.com?subject=a%3Battach%3Dx"},
        {"mailto:a@example.com%3Fattach%3Dx", "mailto:a@example.com%3Fattach%3Dx"},
        {"mailto:a@example.com?subject=Hi there+you&body=50%",
         "mailto:a@example.com?subject=Hi%20there%2Byou&body=50%25"},
        {"mailto:a@example.com", "mailto:a@example.com"},
        {"mailto:?subject=s&&body", "mailto:?subject=s&body="},
        // Other addresses pass unchanged.
        {"https://example.com/store?attach=1&x=2#top", "https://example.com/store?attach=1&x=2#top"},
        {"tel:+123?attach=1", "tel:+123?attach=1"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(keep_mail_fields(row.url), row.opened) << row.url;
}

} // namespace
} // namespace vmq
