/*
 * Calls parseOptions directly, with no server started. The first test runs a table of hosts and
 * compares the stored address, the second reads back the fields set by one long argument list and
 * then goes through lists that must be refused.
 */
#include "emulator_options.h"

#include <gtest/gtest.h>

namespace tavenor::emulator {
namespace {

TEST(EmulatorOptions, ListensOnLoopbackOnly) {
  struct Case {
    std::vector<std::string> args;
    bool accepted;
    std::string host;
  };
  const Case cases[] = {
      {{}, true, "127.0.0.1"},
      {{"--host", "127.0.0.2"}, true, "127.0.0.2"},
      {{"--host", "::1"}, true, "::1"},
      {{"--host", "localhost"}, true, "127.0.0.1"},
      {{"--host", "0.0.0.0"}, false, ""},
      {{"--host", "10.0.0.5"}, false, ""},
      {{"--host", "192.168.1.66"}, false, ""},
      {{"--host", "::"}, false, ""},
      {{"--host", "terminal.example"}, false, ""},
  };
  for (const Case& c : cases) {
    EmulatorOptions options;
    std::string error;
    // Names the failing row by its last argument. back() on an empty vector is undefined, so the
    // first row gets a fixed text.
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args.back());
    EXPECT_EQ(parseOptions(c.args, options, error), c.accepted) << error;
    // A refused host stays in the options as it was given, so the stored value is compared for
    // accepted rows only.
    if (c.accepted) {
      EXPECT_EQ(options.server.host, c.host);
    }
  }
}

TEST(EmulatorOptions, ReadsTheCommonCasesAndRefusesBadValues) {
  EmulatorOptions options;
  std::string error;
  ASSERT_TRUE(
      parseOptions({"--port", "0", "--https", "--auto", "qr", "--delay-ms", "5", "--register-delay-ms", "manual",
                    "--token-lifetime-sec", "60", "--allow-reregister", "--port-file", "p", "--quiet"},
                   options, error))
      << error;
  EXPECT_EQ(options.server.port, 0);
  EXPECT_TRUE(options.server.https);
  EXPECT_EQ(options.server.model.autoOutcome.kind, OutcomeKind::Qr);
  EXPECT_EQ(options.server.model.autoOutcome.delayMs, 5);
  // Only the sign matters: a negative delay stands for 'manual'.
  EXPECT_LT(options.server.model.registerDelayMs, 0);
  EXPECT_EQ(options.server.model.tokenLifetimeSec, 60);
  EXPECT_TRUE(options.server.model.allowReregister);
  EXPECT_EQ(options.portFile, "p");
  EXPECT_TRUE(options.quiet);

  // One list for each way to fail: a number one past the range, a letter among digits, an unknown
  // kind, a missing value, a certificate without its key and an unknown option.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{{"--port", "65536"},
                                                                                   {"--port", "8o80"},
                                                                                   {"--auto", "cash"},
                                                                                   {"--delay-ms"},
                                                                                   {"--cert", "c.pem"},
                                                                                   {"--bogus"}}) {
    EmulatorOptions rejected;
    EXPECT_FALSE(parseOptions(bad, rejected, error)) << bad[0];
  }
}

}  // namespace
}  // namespace tavenor::emulator
