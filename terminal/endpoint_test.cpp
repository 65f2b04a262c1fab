/*
 * Checks how the address and cash-name settings come out in a finished client. Each test changes
 * the fixture's settings first, then makes a client and reads the result through its accessors, so
 * the parsing is exercised by way of TerminalClient and not called directly. Expected values stand
 * in tables, except for the name taken from the computer, which depends on env and is worked out
 * in the test.
 */
#include "terminal/test_fixture.h"

namespace tavenor {
namespace {

using testing_support::ClientTest;

using EndpointTest = ClientTest;

TEST_F(EndpointTest, AddressBecomesHostPortAndScheme) {
  struct Case {
    std::u16string address, host;
    uint32_t port;
    Scheme scheme;
    bool fixed;
  } cases[] = {
      {u"https://10.0.0.5:8443/api", u"10.0.0.5", 8443, Scheme::Https, true},
      {u"HTTP://Kasse.local", u"Kasse.local", 8080, Scheme::Http, true},
      {u"10.0.0.5:0", u"10.0.0.5", 8080, Scheme::Unknown, false},
      {u"10.0.0.5:70000", u"10.0.0.5", 8080, Scheme::Unknown, false},
      {u"10.0.0.5:", u"10.0.0.5", 8080, Scheme::Unknown, false},
      {u"10.0.0.5: +81x", u"10.0.0.5", 81, Scheme::Unknown, false},
      {u"10.0.0.5:99999999999999999999", u"10.0.0.5", 8080, Scheme::Unknown, false},
      {u"  10.0.0.5 \t", u"10.0.0.5", 8080, Scheme::Unknown, false},
      {u"", u"", 8080, Scheme::Unknown, false},
      {u"host:1:2/x:9", u"host:1", 2, Scheme::Unknown, false},
  };
  for (const Case& c : cases) {
    settings.address = c.address;
    auto client = makeClient();
    EXPECT_EQ(client->host(), c.host) << wideToUtf8(c.address);
    EXPECT_EQ(client->port(), c.port) << wideToUtf8(c.address);
    EXPECT_EQ(client->session().scheme, c.scheme) << wideToUtf8(c.address);
    EXPECT_EQ(client->schemeFixed(), c.fixed) << wideToUtf8(c.address);
  }
}

TEST_F(EndpointTest, CashNameKeepsOnlyPlainCharacters) {
  struct Case {
    std::u16string setting;
    std::string name;
  } cases[] = {
      {u"Касса 1", "1"},
      {u" Kassa_1-a.b ", "Kassa_1-ab"},
      {std::u16string(40, u'a'), std::string(32, 'a')},
  };
  // Forty letters are cut to 32; Cyrillic letters, blanks and the dot drop out, so "Касса 1"
  // leaves just "1".
  for (const Case& c : cases) {
    settings.cashName = c.setting;
    EXPECT_EQ(makeClient()->effectiveCashName(), c.name);
  }
}

TEST_F(EndpointTest, EmptyCashNameTakesTheComputersName) {
  // Trimming and filtering leave nothing of this setting, which sends cashNameOnTerminal to the
  // computer's name.
  settings.cashName = u" Ж ";
  std::string name = makeClient()->effectiveCashName();
  std::string host;
  for (char16_t c : env.computerName())
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_')
      host.push_back(static_cast<char>(c));
  EXPECT_FALSE(env.computerName().empty());
  // At most 15 characters plus "PC-" make 18 bytes, so the 32-byte cut cannot touch the name
  // compared below.
  EXPECT_LE(env.computerName().size(), 15u);
  EXPECT_EQ(name, "PC-" + host);
}

}  // namespace
}  // namespace tavenor
