/*
 * Captures stderr and checks that log_line writes each message as one prefixed line.
 */
#include "common/log.h"

#include <gtest/gtest.h>
#include <string>

namespace vmq {
namespace {

TEST(Log, OneLineWithTheProgramName) {
    ::testing::internal::CaptureStderr();
    log_line("the web process ended (crashed); reloading the pages");
    // The explicit 14 keeps the zero byte inside the message; the expected 33 is 18 of prefix, 14
    // of text and the newline.
    log_line(std::string("text with\0zero", 14));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "velmora-launcher: the web process ended (crashed); reloading the pages\n" +
                  std::string("velmora-launcher: text with\0zero\n", 33));
}

} // namespace
} // namespace vmq
