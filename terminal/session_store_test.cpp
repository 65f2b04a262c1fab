/*
 * Checks the session record in both directions: what a client holds after being built from a file,
 * and what the file holds after applyTokens or a request changes the record. A client reads its
 * file in the constructor, so a test first asks a throwaway client for the path, writes the bytes
 * there, and then builds the client it examines. That path follows from settings, so the address
 * and cash name must be the same for every client meant to share a file. Other tests call
 * parseSessionFile and the token and Base64 functions directly, with the same env.
 */
#include "base/clock.h"
#include "terminal/test_fixture.h"
#include "terminal/token_protection.h"

namespace tavenor {
namespace {

using namespace testing_support;

using SessionStoreTest = ClientTest;

// Without a separator rfind gives npos, and npos + 1 wraps to 0, so the whole text comes back.
std::u16string fileName(const std::u16string& path) { return path.substr(path.rfind(PathSeparator) + 1); }

TEST_F(SessionStoreTest, FileNameHashesHostCashNameAndPort) {
  settings.address = u"192.168.1.66";
  settings.cashName = u"PC-KASSA1";
  std::u16string path = makeClient()->sessionFilePath();
  EXPECT_EQ(fileName(path), u"session-260d2c33.json");
  EXPECT_EQ(path.substr(0, path.rfind(PathSeparator)), env.dataFolder());
  // Neither the scheme nor the trailing slash enters the key, and 8080 is the port an address
  // without one gets, so the name stays the same.
  settings.address = u"https://192.168.1.66:8080/";
  EXPECT_EQ(fileName(makeClient()->sessionFilePath()), u"session-260d2c33.json");
  settings.address = u"192.168.1.66:8081";
  EXPECT_NE(fileName(makeClient()->sessionFilePath()), u"session-260d2c33.json");
  settings.address = u"192.168.1.66";
  settings.cashName = u"PC-KASSA2";
  EXPECT_NE(fileName(makeClient()->sessionFilePath()), u"session-260d2c33.json");
}

TEST_F(SessionStoreTest, OldPlainFileLoadsAndIsRewrittenProtected) {
  std::u16string path = makeClient()->sessionFilePath();
  // There is no pin, host, port or cashName here, and "extra" is a member the reader never asks
  // for; neither may stop the file from loading.
  writeBytes(path, R"({"access":"plain-access","refresh":"plain-refresh","expires":1234567890,)"
                   R"("terminalId":"T-77","scheme":2,"extra":[1,2]})");
  auto client = makeClient();
  EXPECT_EQ(client->session().access, "plain-access");
  EXPECT_EQ(client->session().refresh, "plain-refresh");
  EXPECT_EQ(client->session().expires, 1234567890);
  EXPECT_EQ(client->session().terminalId, "T-77");
  EXPECT_EQ(client->session().scheme, Scheme::Https);

  // A scheme written in the address wins: loadSession takes the whole record but puts the fixed
  // scheme back over the file's 2. The address is restored afterwards for the reload below.
  settings.address = u"http://127.0.0.1";
  EXPECT_EQ(makeClient()->session().scheme, Scheme::Http);
  settings.address = u"127.0.0.1";

  // A new token makes the client write the file: tokens protected, the rest as it was.
  EXPECT_FALSE(client->applyTokens(JsonValue::missing()));
  JsonValue data;
  // The reply has no refreshToken, so the plain one loaded earlier stays in memory and this save
  // is what seals it.
  ASSERT_TRUE(parseJson(R"({"accessToken":"new-access","expirationDate":"2030-01-02 03:04:05"})", data));
  ASSERT_TRUE(client->applyTokens(data));
  std::string stored = fileBytes(path);
  EXPECT_EQ(stored.find("new-access"), std::string::npos);
  EXPECT_EQ(stored.find("plain-refresh"), std::string::npos);
  // The match starts at the quote closing the sealed refresh token. The expiry goes through
  // parseDateTime with the same env, as in applyTokens, so both sides convert the date alike.
  EXPECT_NE(stored.find(R"(","expires":)" + std::to_string(parseDateTime(env, "2030-01-02 03:04:05")) +
                        R"(,"terminalId":"T-77","scheme":2,"pin":"","host":"127.0.0.1","port":8080,"cashName":")"),
            std::string::npos)
      << stored;
  // rfind with position 0 can match only at the start, which makes this a prefix test.
  EXPECT_EQ(stored.rfind(R"({"access":")", 0), 0u);

  auto reloaded = makeClient();
  EXPECT_EQ(reloaded->session().access, "new-access");
  EXPECT_EQ(reloaded->session().refresh, "plain-refresh");
  EXPECT_EQ(reloaded->session().terminalId, "T-77");
}

TEST_F(SessionStoreTest, DamagedFilesLoadNothing) {
  std::u16string path = makeClient()->sessionFilePath();
  // The first text is valid JSON but an array, the last lacks its closing brace. In each case
  // parseSessionFile returns false and loadSession leaves the fresh session untouched.
  for (const char* content : {R"(["access","x"])", "not json", "", R"({"access":"a")"}) {
    writeBytes(path, content);
    auto client = makeClient();
    EXPECT_TRUE(client->session().access.empty()) << content;
    EXPECT_EQ(client->session().scheme, Scheme::Unknown) << content;
  }
}

// The doctor reads files through the same reader: what it reports of a file (the scheme, whether
// each token is there and opens here, where the file belongs) is what the client makes of it.
TEST_F(SessionStoreTest, FileReadsAsTheClientTakesIt) {
  std::string sealed;
  ASSERT_TRUE(protectToken(env, "sealed-access", sealed));
  // A quoted "2" still reads as a number; 3 and -1 are numbers schemeFromFile does not know, so
  // they end as Unknown like 0.
  struct Case {
    std::string scheme;  // as the file writes it
    Scheme read;
  } schemes[] = {{"1", Scheme::Http},    {"2", Scheme::Https},    {"\"2\"", Scheme::Https}, {"0", Scheme::Unknown},
                 {"3", Scheme::Unknown}, {"-1", Scheme::Unknown}, {"null", Scheme::Unknown}};
  for (const Case& c : schemes) {
    SessionFile file;
    ASSERT_TRUE(parseSessionFile(env,
                                 R"({"access":")" + sealed + R"(","refresh":"old-plain","scheme":)" + c.scheme +
                                     R"(,"host":"10.0.0.5","port":8443})",
                                 file));
    EXPECT_EQ(file.session.scheme, c.read) << c.scheme;
    EXPECT_EQ(file.session.access, "sealed-access");
    EXPECT_EQ(file.access, StoredToken::Opened);
    // This text does not open, so readToken hands it over as it stands and reports NotOpened.
    EXPECT_EQ(file.session.refresh, "old-plain");
    EXPECT_EQ(file.refresh, StoredToken::NotOpened);
    EXPECT_EQ((file.host + ":" + std::to_string(file.port)), "10.0.0.5:8443");
    EXPECT_FALSE(file.cashName.has_value());  // files of older versions do not name it
  }
  // Unknown the scheme, the client tries HTTP and then HTTPS, and keeps the one that answered.
  const std::u16string path = makeClient()->sessionFilePath();
  writeBytes(path, R"({"access":"acc-1","expires":)" + std::to_string(now + 3600) + R"(,"scheme":3})");
  // The first exchange is refused, so the reply goes to the second entry of schemesToTry's {Http,
  // Https}.
  terminal.queue = {refused(), reply(R"({"statusCode":0,"data":{}})", 200, std::string(64, 'a'))};
  TerminalReply reply;
  auto client = makeClient();
  ASSERT_TRUE(client->sendRequest("/v2/deviceinfo", "", true, 1000, reply));
  ASSERT_EQ(terminal.requests.size(), 2u);
  EXPECT_FALSE(terminal.requests[0].secure);
  EXPECT_TRUE(terminal.requests[1].secure);
  EXPECT_EQ(client->session().scheme, Scheme::Https);
  // The file was written with 3, so finding 2 shows that the request itself saved the scheme it
  // learnt.
  EXPECT_NE(fileBytes(path).find(R"("scheme":2)"), std::string::npos);
}

TEST_F(SessionStoreTest, ValuesThatWouldSplitHeadersLoadAsNone) {
  std::u16string path = makeClient()->sessionFilePath();
  // In the raw string these are JSON escapes, which turn into control characters only when parsed.
  // An offending value is dropped whole, not trimmed, while scheme 1 beside it still loads.
  writeBytes(path, R"({"access":"a\r\nHost: x","refresh":"r\n","terminalId":"T\u007f","scheme":1})");
  auto client = makeClient();
  EXPECT_TRUE(client->session().access.empty());
  EXPECT_TRUE(client->session().refresh.empty());
  EXPECT_TRUE(client->session().terminalId.empty());
  EXPECT_EQ(client->session().scheme, Scheme::Http);
}

TEST_F(SessionStoreTest, ApplyTokensRules) {
  auto client = makeSessionClient("T-1", 2);
  std::u16string path = client->sessionFilePath();
  // applyTokens must refuse before it changes anything, so the file is compared byte for byte as
  // well as the token in memory.
  std::string before = fileBytes(path);
  JsonValue data;
  for (const char* unusable : {R"({"refreshToken":"r"})", R"({"accessToken":""})", R"({"accessToken":"a\r\nX: 1"})",
                               R"({"accessToken":"a\u007f"})"}) {
    ASSERT_TRUE(parseJson(unusable, data));
    EXPECT_FALSE(client->applyTokens(data)) << unusable;
    EXPECT_EQ(client->session().access, "acc-1");
    EXPECT_EQ(fileBytes(path), before);
  }
  // Missing, empty or header-splitting refresh tokens keep the previous one; a bad date gives 23 h.
  for (const char* keep : {R"({"accessToken":"a2"})", R"({"accessToken":"a2","refreshToken":""})",
                           R"({"accessToken":"a2","refreshToken":"r\n2","expirationDate":"soon"})"}) {
    ASSERT_TRUE(parseJson(keep, data));
    ASSERT_TRUE(client->applyTokens(data)) << keep;
    EXPECT_EQ(client->session().access, "a2");
    EXPECT_EQ(client->session().refresh, "ref-1");
    // "soon" and a missing date both make parseDateTime give 0, which selects the fallback of 23 *
    // 3600 = 82800 seconds.
    EXPECT_EQ(client->session().expires, now + 82800);
  }
  ASSERT_TRUE(parseJson(R"({"accessToken":"a3","refreshToken":"r3"})", data));
  ASSERT_TRUE(client->applyTokens(data));
  auto reloaded = makeClient();
  EXPECT_EQ(reloaded->session().refresh, "r3");
  // applyTokens does not touch the identifier or the scheme, but each save rewrites the whole
  // record, so they must survive it.
  EXPECT_EQ(reloaded->session().terminalId, "T-1");
  EXPECT_EQ(reloaded->session().scheme, Scheme::Https);
}

TEST_F(SessionStoreTest, TokenProtectionSealsAndOpensOnlyItsOwnForm) {
  // Lengths 0 to 6 meet each padding case: one leftover byte ends in "==", two in "=", none
  // without padding. The decoder may report false for empty text, provided the output stays empty.
  for (const char* bytes : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) {
    std::string decoded;
    ASSERT_TRUE(base64Decode(base64Encode(bytes), decoded) || !*bytes);
    EXPECT_EQ(decoded, bytes);
  }
  EXPECT_EQ(base64Encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(base64Encode("fo"), "Zm8=");
  std::string out;
  // Refused in turn: a length not divisible by four, padding before the end, a trailing newline, a
  // single digit holding only 6 bits, and an inner space.
  for (const char* bad : {"Zm9", "Zm=v", "Zm9v\n", "Z===", "Zm9v YmFy"}) EXPECT_FALSE(base64Decode(bad, out)) << bad;

  // readToken takes the stored text as the token whenever unprotectToken returns false, so telling
  // the two forms apart decides what is sent to the terminal.
  std::string stored, opened;
  ASSERT_TRUE(protectToken(env, "secret-token", stored));
  EXPECT_EQ(stored.find("secret-token"), std::string::npos);
  ASSERT_TRUE(unprotectToken(env, stored, opened));
  EXPECT_EQ(opened, "secret-token");
  // A plain token that happens to be Base64 is not mistaken for a protected one.
  EXPECT_FALSE(unprotectToken(env, "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=", opened));
}

// A machine that cannot seal secrets: the tokens are used, but the file never holds them, sealed
// or in the clear, and the log says why they will not outlive the process.
TEST_F(SessionStoreTest, WithoutTokenProtectionTokensAreNeverStored) {
  env.noTokenProtection = true;
  auto client = makeClient();
  JsonValue data;
  ASSERT_TRUE(parseJson(R"({"accessToken":"new-access","refreshToken":"new-refresh"})", data));
  // Still true: the result says that the tokens were taken, not that they were stored.
  ASSERT_TRUE(client->applyTokens(data));
  EXPECT_EQ(client->session().access, "new-access");
  const std::string stored = fileBytes(client->sessionFilePath());
  EXPECT_EQ(stored.rfind(R"({"access":"","refresh":"",)", 0), 0u) << stored;
  EXPECT_NE(logText().find("Ключи доступа не сохранены в файле сеанса: защита данных на этом компьютере недоступна"),
            std::string::npos);
  // The empty strings in the file load as no token, so a client built later starts without one.
  EXPECT_TRUE(makeClient()->session().access.empty());
}

}  // namespace
}  // namespace tavenor
