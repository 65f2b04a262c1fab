// The doctor's live check of a terminal: TCP connect time, then /v2/deviceinfo over the scheme
// that answers, the HTTPS key against the pin stored for this address, with timings. It uses the
// session stored for the address when there is one and never registers.
#include "base/clock.h"
#include "base/env.h"
#include "base/http.h"
#include "base/json.h"
#include "base/text.h"
#include "terminal/endpoint.h"
#include "terminal/session_store.h"
#include "terminal/transport_texts.h"
#include "tools/host/doctor.h"
#include "tools/host/tcp_probe.h"

using namespace tavenor;
using Node = DoctorNode;

namespace {

// Applies separately to the TCP probe and to the connect, send and receive steps of each HTTP
// request, so a whole check can take well over five seconds.
constexpr int TimeoutMs = 5000;

// The session the driver keeps for this address, read as the driver reads it.
struct StoredSession {
  // When found is false the other fields keep their defaults, and liveSection still reads session:
  // its empty token and pin then mean a request without a token and without a pinned key. file is
  // the bare name; the folder is added where a full path is shown.
  bool found = false;
  std::string file;
  TerminalSession session;
};

// Goes through the data folder and returns the first session file whose content names this host
// and port; the file name only has to start with "session-". Host names are compared without
// regard to ASCII case and ports exactly, so "POS-1" and "pos-1" on 8080 match, while the same
// host on 8443 does not. Files that cannot be read or parsed are passed over, so one damaged file
// does not hide a good one.
StoredSession sessionFor(const std::string& host, uint32_t port) {
  StoredSession stored;
  const std::u16string folder = Env::Default().dataFolder();
  for (const std::u16string& name : Env::Default().listFiles(folder)) {
    if (name.rfind(u"session-", 0) != 0) continue;
    std::string contents;
    SessionFile file;
    if (!Env::Default().readWholeFile(folder + PathSeparator + name, contents) ||
        !parseSessionFile(Env::Default(), contents, file))
      continue;
    if (toLowerAscii(utf8ToWide(file.host)) != toLowerAscii(utf8ToWide(host)) || file.port != port) continue;
    stored.found = true;
    stored.file = wideToUtf8(name);
    stored.session = file.session;
    // Only a token that opens on this machine is sent: with any other the desk has no session
    // here that the cashier can go on with, and the verdict says so.
    if (file.access != StoredToken::Opened) stored.session.access.clear();
    return stored;
  }
  return stored;
}

// The probe's words ("connection refused", or the system's text) in each language.
Node tcpErrorNode(const std::string& error) {
  // The English side is both the lookup key and the text shown, so it has to equal the words
  // tcpConnect reports, letter for letter. Rewording it on one side only would send that error to
  // the general "network error" line below.
  static const std::pair<const char*, const char*> Known[] = {
      {"connection refused", "соединение отвергнуто: порт закрыт, программа терминала не слушает его"},
      {"timed out", "таймаут: ответа на соединение нет"},
      {"address not found", "адрес не найден"},
      {"no socket", "не удалось создать сокет"},
      {"no sockets", "сетевая подсистема недоступна"},
  };
  for (const auto& [english, russian] : Known)
    if (error == english) return Node::sentence("error", "Ошибка", "Error", russian, english);
  // Any other text, such as the system's own message, is passed on unchanged after the prefix in
  // both languages.
  return Node::sentence("error", "Ошибка", "Error", "сетевая ошибка: " + error, "network error: " + error);
}

// The driver's Russian text of a failed exchange, and the same in English.
std::string transportFailureEnglish(const HttpResult& result) {
  // The outcome is checked before the failure because it says more: it separates a time-out before
  // the request was sent from one while waiting for the reply, whereas HttpFailure::TimedOut alone
  // gives just "reply time-out".
  if (result.outcome == HttpOutcome::KeyChanged) return "the terminal's certificate does not match the stored one";
  if (result.outcome == HttpOutcome::TimedOutBeforeSend) return "no connection with the terminal (time-out)";
  if (result.outcome == HttpOutcome::TimedOutAfterSend) return "reply time-out";
  switch (result.failure) {
    case HttpFailure::None:
      return "no reply";
    case HttpFailure::NameNotResolved:
      return "the terminal's address was not found";
    case HttpFailure::CannotConnect:
      return "no connection with the terminal";
    case HttpFailure::ConnectionBroken:
      return "the connection was broken";
    case HttpFailure::SecureChannel:
      return "secure connection error";
    case HttpFailure::ReplyTooLarge:
      return "the terminal's reply is too large";
    case HttpFailure::TimedOut:
      return "reply time-out";
    case HttpFailure::Other:
      break;
  }
  // Reached only through HttpFailure::Other. The switch has no default label, so a compiler that
  // checks enum switches can point out a newly added value.
  return "network error " + std::to_string(result.nativeCode.value);
}

// Shared by the two verdicts that call for the same steps: no TCP connection, and an open port
// with no reply. The Russian and English texts give the same advice and have to be edited as a
// pair.
const char* const CheckNetworkRu =
    "проверьте, что терминал включён и на нём открыто приложение, принимающее запросы кассы, что касса и "
    "терминал в одной сети, адрес и порт (по умолчанию 8080), брандмауэр и антивирус";
const char* const CheckNetworkEn =
    "check that the terminal is on with the application that takes the cash desk's requests open, that the cash "
    "desk and the terminal are on one network, the address and port (8080 by default), firewall and antivirus";

}  // namespace

// Works in stages, each adding its nodes to the section: address, TCP connection, stored session,
// HTTP requests, key comparison, device data, verdict. A stage that makes the rest pointless
// returns early with what was gathered so far. ok becomes true only once an HTTP exchange
// completes, so it says that something answered, not that the verdict is good: an error statusCode
// still leaves it true.
Node liveSection(const std::string& address, bool& ok) {
  ok = false;
  Node section = Node::group("live", "Проверка связи с терминалом", "Live check of the terminal");
  const TerminalAddress parsed = parseTerminalAddress(utf8ToWide(address));
  const std::string host = wideToUtf8(parsed.host);
  section.add(Node::text("address", "Адрес", "Address", host + ":" + std::to_string(parsed.port)));
  if (parsed.portRefused)
    section.add(Node::phrase("portRefused", "Порт", "Port", wideToUtf8(parsed.portText),
                             "«" + wideToUtf8(parsed.portText) + "» не годится, как и драйвер, берём 8080",
                             "\"" + wideToUtf8(parsed.portText) + "\" is no port; like the driver, 8080 is used"));

  const uint64_t tcpStart = Env::Default().tickMs();
  std::string tcpError;
  // A bare connection is tried before any HTTP so that the report can tell a terminal that cannot
  // be reached from one whose port is open but which does not answer; the two get different
  // verdicts.
  const bool connected = tcpConnect(host, static_cast<uint16_t>(parsed.port), TimeoutMs, tcpError);
  Node tcp = Node::group("tcp", "TCP-соединение", "TCP connection");
  tcp.add(Node::flag("connected", "Установлено", "Connected", connected));
  tcp.add(connected
              ? Node::number("ms", "Время, мс", "Time, ms", static_cast<long long>(Env::Default().tickMs() - tcpStart))
              : tcpErrorNode(tcpError));
  section.add(tcp);
  if (!connected) {
    section.addVerdict("problem", "терминал недоступен по сети", "the terminal cannot be reached over the network",
                       CheckNetworkRu, CheckNetworkEn);
    return section;
  }

  // The lookup uses the parsed host and port, so an address with a refused port is matched under
  // the port actually used, 8080.
  const StoredSession stored = sessionFor(host, parsed.port);
  section.add(Node::text("session", "Файл сеанса для адреса", "Session file for the address",
                         stored.found ? stored.file : "-"));
  // As the driver: a session paired over HTTPS sends its token over HTTPS to the pinned key only,
  // whatever the address says; an "http://" address gets the cashier's text and no request.
  if (!stored.session.pin.empty() && parsed.scheme == Scheme::Http) {
    const std::u16string path = Env::Default().dataFolder() + PathSeparator + utf8ToWide(stored.file);
    section.add(Node::phrase("pinnedOverHttp", "Запрос не отправлен", "Request not sent", "pinnedOverHttp",
                             wideToUtf8(pinnedOverPlainHttpText(path)),
                             "this cash desk was paired over HTTPS (the session file holds the terminal's key): its "
                             "token is never sent over plain HTTP. Use an https:// address, or delete " +
                                 wideToUtf8(path) + " to pair again"));
    // Returns with ok still false and before any request has been built, so the token is not sent.
    return section;
  }
  // The schemes the driver would try: the address's, else the session's.
  TerminalSession session = stored.session;
  // A scheme typed in the address overrides the stored one for this run only: session is a local
  // copy and nothing is written back. Without a typed scheme the stored one is left for
  // schemesToTry to work from.
  if (parsed.scheme != Scheme::Unknown) session.scheme = parsed.scheme;

  Node attempts = Node::list("attempts", "Запросы /v2/deviceinfo", "/v2/deviceinfo requests");
  HttpResult answer;
  bool secure = false;
  // Tries the schemes in the order given and stops at the first completed exchange. An attempt
  // that fails is kept in the list with its time and error, so the report shows, for instance, a
  // failed HTTPS attempt followed by an HTTP one that worked.
  for (const Scheme scheme : schemesToTry(session)) {
    const bool https = scheme == Scheme::Https;
    HttpRequest request;
    request.host = parsed.host;
    request.port = static_cast<uint16_t>(parsed.port);
    request.secure = https;
    request.pathAndQuery = "/v2/deviceinfo";
    // Empty when no session was found or when its token did not open on this machine; the request
    // is made anyway, and the empty token is what later selects the "no session" verdict.
    request.headerAccessToken = session.access;
    request.headerTerminalId = session.terminalId;
    request.connectTimeoutMs = request.sendTimeoutMs = request.receiveTimeoutMs = TimeoutMs;
    // The stored token goes only to the key this cash desk pinned: a server with another key is
    // refused during the handshake, as the driver refuses it.
    if (https) request.pinnedKeySha256 = session.pin;
    // Taken anew for each attempt, so the time shown covers the whole exchange, connecting
    // included, but not the attempts before it.
    const uint64_t start = Env::Default().tickMs();
    HttpResult result = Env::Default().httpExchange(request);
    Node attempt = Node::group("", https ? "HTTPS" : "HTTP", https ? "HTTPS" : "HTTP");
    attempt.add(Node::text("scheme", "Протокол", "Scheme", https ? "HTTPS" : "HTTP"));
    attempt.add(Node::number("ms", "Время, мс", "Time, ms", static_cast<long long>(Env::Default().tickMs() - start)));
    attempt.add(result.completed() ? Node::number("httpStatus", "HTTP-статус", "HTTP status", result.httpStatus)
                                   : Node::sentence("error", "Ошибка", "Error", wideToUtf8(transportFailureText(result)),
                                                    transportFailureEnglish(result)));
    attempts.add(attempt);
    // Ends the check at once instead of going on to the next scheme: a following plain HTTP
    // attempt would carry the stored token with no key check at all. ok stays false, because no
    // exchange was completed.
    if (result.outcome == HttpOutcome::KeyChanged) {
      // attempts is a local node until it is added, so this early return has to add it itself or
      // the report would lose the requests already made.
      section.add(attempts);
      section.add(
          Node::phrase("pinCheck", "Сверка с сохранённым отпечатком", "Against the stored pin", "mismatch",
                       "НЕ СОВПАДАЕТ: отвечает другой сервер или терминал заменён; ключ доступа ему не отправлен",
                       "DOES NOT MATCH: another server answers, or the terminal was replaced; the token was not sent"));
      section.addVerdict("problem", "по этому адресу отвечает не тот терминал, с которым касса зарегистрирована",
                         "the address answers with another terminal than the one the cash desk registered with",
                         "если терминал заменили или сбросили, удалите файл сеанса " + stored.file +
                             " и выполните «Тест устройства»; иначе выясните, какое устройство отвечает по этому адресу",
                         "if the terminal was replaced or reset, delete the session file " + stored.file +
                             " and run DeviceTest; otherwise find out which device answers at this address");
      return section;
    }
    // Any completed exchange ends the loop, whatever its HTTP status; the status is only reported,
    // and the verdict is drawn from the body further down.
    if (result.completed()) {
      // Moving is fine here because the attempt node has already taken the status from result, and
      // nothing reads result afterwards.
      answer = std::move(result);
      secure = https;
      ok = true;
      break;
    }
  }
  section.add(attempts);
  if (!ok) {
    section.addVerdict("problem", "порт открыт, но терминал не ответил на запрос",
                       "the port is open, but the terminal did not answer the request", CheckNetworkRu, CheckNetworkEn);
    return section;
  }
  section.add(Node::text("scheme", "Терминал отвечает по", "Terminal answers over", secure ? "HTTPS" : "HTTP"));
  bool pinMismatch = false;
  if (secure) {
    section.add(Node::text("key", "Ключ сертификата (SHA-256)", "Certificate key (SHA-256)", answer.serverKeySha256));
    // Compares the key the server showed with the stored pin, as exact text, so both must be
    // written in the same form. An empty pin is reported as "none" and does not count as a
    // mismatch.
    if (session.pin.empty()) {
      section.add(Node::phrase("pinCheck", "Сверка с сохранённым отпечатком", "Against the stored pin", "none",
                               "в файле сеанса отпечатка нет", "no pin stored"));
    } else if (session.pin == answer.serverKeySha256) {
      section.add(Node::phrase("pinCheck", "Сверка с сохранённым отпечатком", "Against the stored pin", "match",
                               "совпадает", "matches"));
    } else {
      section.add(Node::phrase("pinCheck", "Сверка с сохранённым отпечатком", "Against the stored pin", "mismatch",
                               "НЕ СОВПАДАЕТ: отвечает другой сервер или терминал заменён",
                               "DOES NOT MATCH: another server answers, or the terminal was replaced"));
      // Only noted at this point, so that the device data below still gets into the report; the
      // verdict is chosen after that.
      pinMismatch = true;
    }
  }
  Node device = Node::group("deviceInfo", "Сведения об устройстве", "Device information");
  JsonValue body;
  bool answered = false, noSession = false;
  // A body that is no JSON object leaves both answered and noSession false and so ends in the
  // general error verdict, even when a session is stored.
  if (!parseJson(answer.responseBody, body) || body.kind != JsonValue::Object) {
    device.add(Node::phrase("error", "Ответ", "Answer", "notJson", "не JSON", "not JSON"));
  } else {
    // The fallback is -1 rather than 0 because 0 means success: a reply without a usable
    // statusCode must not pass for a good one.
    const long long code = body.member("statusCode").asInt(-1);
    device.add(Node::number("statusCode", "statusCode", "statusCode", code));
    if (code == 0) {
      answered = true;
      const JsonValue& data = body.member("data");
      device.add(Node::text("serialNum", "Серийный номер", "Serial number", data.member("serialNum").asText("")));
      device.add(Node::text("terminalId", "Терминал", "Terminal id", data.member("terminalId").asText("")));
      device.add(Node::text("posNum", "Номер POS", "POS number", data.member("posNum").asText("")));
    } else {
      device.add(Node::text("errorText", "Текст ошибки", "Error text", body.member("errorText").asText("")));
      // Set only when the terminal returned an error and no token was sent. A terminal that
      // answers with statusCode 0 without a token still gets the "ok" verdict.
      noSession = session.access.empty();
    }
  }
  section.add(device);
  // The order decides which finding wins. A key mismatch comes first, so a server with another key
  // that returns statusCode 0 is reported as a problem and not as fine; a missing session comes
  // before the general error because it has a more exact next step, pairing the cash desk.
  if (pinMismatch) {
    section.addVerdict("problem", "по этому адресу отвечает не тот терминал, с которым касса зарегистрирована",
                       "the address answers with another terminal than the one the cash desk registered with",
                       "если терминал заменили или сбросили, удалите файл сеанса " + stored.file +
                           " и выполните «Тест устройства»; иначе выясните, какое устройство отвечает по этому адресу",
                       "if the terminal was replaced or reset, delete the session file " + stored.file +
                           " and run DeviceTest; otherwise find out which device answers at this address");
  } else if (answered) {
    section.addVerdict("ok", "в порядке: терминал отвечает", "fine: the terminal answers");
  } else if (noSession) {
    section.addVerdict("note", "терминал отвечает, но для этого адреса нет сеанса кассы",
                       "the terminal answers, but no session is stored for this address",
                       "выполните «Тест устройства» из платформы и нажмите «Разрешить» на экране терминала",
                       "run DeviceTest from the platform and press \"Allow\" on the terminal's screen");
  } else {
    // Takes what is left: an error returned although a token was sent, or a reply that was no JSON
    // object.
    section.addVerdict("problem", "терминал отвечает ошибкой", "the terminal answers with an error",
                       "выполните «Тест устройства»: драйвер обновит сеанс; если ошибка останется, найдите её текст в "
                       "docs/errors.md",
                       "run DeviceTest, which renews the session; if the error stays, look its text up in "
                       "docs/errors.md");
  }
  return section;
}
