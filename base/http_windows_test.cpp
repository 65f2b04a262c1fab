// The WinHTTP transport's error mapping: each code a user can meet falls into one kind, and the
// code is kept with its numbering for the log.
#include <gtest/gtest.h>

#include "base/http.h"
#include "base/http_failure.h"

namespace tavenor {
namespace {

TEST(WinHttpErrorMapping, KindsAndOrigins) {
  struct Case {
    unsigned long code;
    HttpFailure failure;
    const char* logged;
  } cases[] = {
      {12002, HttpFailure::TimedOut, "WinHTTP 12002"},
      {10060, HttpFailure::TimedOut, "Winsock 10060"},  // wine's time-out
      {12007, HttpFailure::NameNotResolved, "WinHTTP 12007"},
      {12029, HttpFailure::CannotConnect, "WinHTTP 12029"},
      {10061, HttpFailure::CannotConnect, "Winsock 10061"},
      {12030, HttpFailure::ConnectionBroken, "WinHTTP 12030"},
      {12152, HttpFailure::ConnectionBroken, "WinHTTP 12152"},  // closed without an answer
      {10054, HttpFailure::ConnectionBroken, "Winsock 10054"},
      {12175, HttpFailure::SecureChannel, "WinHTTP 12175"},
      {12157, HttpFailure::SecureChannel, "WinHTTP 12157"},
      {12182, HttpFailure::ReplyTooLarge, "WinHTTP 12182"},
      {12019, HttpFailure::Other, "WinHTTP 12019"},
      {0, HttpFailure::Other, "WinHTTP 0"},
      {4294967295ul, HttpFailure::Other, "WinHTTP 4294967295"},
  };
  for (const Case& c : cases) {
    HttpError error = winHttpError(c.code);
    EXPECT_EQ(error.failure, c.failure) << c.code;
    EXPECT_EQ(error.code.value, c.code);
    EXPECT_EQ(nativeCodeText(error.code), c.logged);
  }
}

}  // namespace
}  // namespace tavenor
