// The session record mirrored in "session-%08x.json" of the data directory: one file per
// endpoint and cash name, read when a client is built, rewritten whenever its content changes.
#include "terminal/session_store.h"

#include "base/clock.h"
#include "base/json.h"
#include "base/data_layout.h"
#include "base/storage_texts.h"
#include "base/text.h"
#include "terminal/terminal_client.h"
#include "terminal/token_protection.h"

namespace tavenor {
namespace {

// 32-bit FNV-1a over UTF-16 units, so that the name does not depend on any byte encoding.
uint32_t fnv1a(std::u16string_view key) {
  uint32_t hash = 0x811c9dc5u;
  for (char16_t unit : key) {
    hash ^= unit;
    hash *= 0x01000193u;
  }
  return hash;
}

// Empty stays empty; a token that cannot be protected is not stored at all, never in the clear.
std::string storedToken(Env& env, const std::string& token, bool& lost) {
  std::string stored;
  if (!token.empty() && !protectToken(env, token, stored)) lost = true;
  return stored;
}

// Files written before tokens were protected hold them plainly; those still read. Like the
// values taken from the terminal, a value that could split the request's headers is not taken.
StoredToken readToken(Env& env, const JsonValue& value, std::string& token) {
  const std::string stored = value.asText("");
  if (stored.empty()) return StoredToken::None;
  const bool opened = unprotectToken(env, stored, token);
  if (!opened) token = stored;
  if (!isHeaderSafe(token)) token.clear();
  return opened ? StoredToken::Opened : StoredToken::NotOpened;
}

std::string readHeaderValue(const JsonValue& value) {
  std::string text = value.asText("");
  return isHeaderSafe(text) ? text : std::string();
}

// The number the file keeps for a scheme; any other number is taken for none known.
Scheme schemeFromFile(int64_t number) {
  if (number == 1) return Scheme::Http;
  if (number == 2) return Scheme::Https;
  return Scheme::Unknown;
}

int schemeInFile(Scheme scheme) {
  switch (scheme) {
    case Scheme::Http:
      return 1;
    case Scheme::Https:
      return 2;
    case Scheme::Unknown:
      break;
  }
  return 0;
}

// A member written as text (or as a number or truth value, read as text); none when missing.
std::optional<std::string> optionalText(const JsonValue& value) {
  if (value.kind != JsonValue::String && value.kind != JsonValue::Number && value.kind != JsonValue::Boolean)
    return std::nullopt;
  return value.asText("");
}

}  // namespace

bool parseSessionFile(Env& env, std::string_view contents, SessionFile& file) {
  JsonValue json;
  if (!parseJson(contents, json) || json.kind != JsonValue::Object) return false;
  SessionFile read;
  read.access = readToken(env, json.member("access"), read.session.access);
  read.refresh = readToken(env, json.member("refresh"), read.session.refresh);
  read.session.terminalId = readHeaderValue(json.member("terminalId"));
  read.session.expires = json.member("expires").asInt(0);
  read.session.scheme = schemeFromFile(json.member("scheme").asInt(0));
  read.session.pin = json.member("pin").asText("");
  read.host = json.member("host").asText("");
  read.port = json.member("port").asInt(0);
  read.cashName = optionalText(json.member("cashName"));
  file = std::move(read);
  return true;
}

std::string sessionFileText(Env& env, const TerminalSession& session, std::u16string_view host, uint32_t port,
                            const std::string& cashName, bool& lost) {
  return "{\"access\":\"" + jsonEscape(storedToken(env, session.access, lost)) + "\",\"refresh\":\"" +
         jsonEscape(storedToken(env, session.refresh, lost)) + "\",\"expires\":" + std::to_string(session.expires) +
         ",\"terminalId\":\"" + jsonEscape(session.terminalId) + "\",\"scheme\":" +
         std::to_string(schemeInFile(session.scheme)) + ",\"pin\":\"" + jsonEscape(session.pin) +
         // Where the file belongs, for support: the name only hashes these.
         "\",\"host\":\"" + jsonEscape(wideToUtf8(host)) + "\",\"port\":" + std::to_string(port) +
         ",\"cashName\":\"" + jsonEscape(cashName) + "\"}";
}

std::vector<Scheme> schemesToTry(const TerminalSession& session) {
  if (!session.pin.empty()) return {Scheme::Https};
  if (session.scheme != Scheme::Unknown) return {session.scheme};
  return {Scheme::Http, Scheme::Https};
}

bool isHeaderSafe(const std::string& value) {
  for (unsigned char c : value)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

std::u16string TerminalClient::sessionFilePath() const {
  std::u16string key = toLowerAscii(host_) + u"|" + utf8ToWide(effectiveCashName()) + formatText(u"|%d", port_);
  return DataLayout(env_).sessionFile(fnv1a(key));
}

bool TerminalClient::readSessionFile(TerminalSession& session) const {
  std::string contents;
  SessionFile file;
  // Only a file of our own user: a session another user planted could carry tokens of theirs.
  if (!env_.readOwnFile(sessionFilePath(), contents) || !parseSessionFile(env_, contents, file)) return false;
  session = file.session;
  return true;
}

void TerminalClient::loadSession() {
  TerminalSession file;
  if (!readSessionFile(file)) return;
  const Scheme scheme = session_.scheme;
  session_ = file;
  if (schemeFixed_) session_.scheme = scheme;
}

std::string TerminalClient::sessionContent(bool& lost) const {
  return sessionFileText(env_, session_, host_, port_, effectiveCashName(), lost);
}

Status TerminalClient::saveSession() const {
  bool lost = false;
  std::string content = sessionContent(lost);
  if (lost) env_.log(u"Ключи доступа не сохранены в файле сеанса: защита данных на этом компьютере недоступна");
  const Status written = env_.writeFile(sessionFilePath(), content);
  if (written) return written;
  env_.log(u"Файл сеанса не записан: " + sessionFilePath() +
           u". Новые ключи доступа есть только у этого процесса; после его перезапуска касса может "
           u"потребовать регистрации заново.");
  return written;
}

Status TerminalClient::sessionFileWritable() const {
  // The very replace a save makes, of the file as it stands (or of the record in memory when there
  // is no file yet), so that everything a save needs is tried: the folder, the lock, the
  // temporary file, the rename.
  return env_.updateFile(sessionFilePath(), [this](const std::string* current) {
    bool lost = false;
    return current != nullptr ? *current : sessionContent(lost);
  });
}

std::u16string TerminalClient::unwritableFolderText(const Status& why) const {
  const StorageAdvice advice = storageAdvice(why);
  if (advice.reason.empty())
    return u"Драйвер не может записать файл сеанса в папку данных «" + env_.dataFolder() +
           u"», поэтому не регистрирует кассу на терминале: ключ доступа пропал бы при перезапуске программы. "
           u"Дайте пользователю, под которым работает программа, право записи в эту папку (или укажите другую "
           u"папку в переменной среды TAVENOR_DATA) и повторите.";
  // Another folder helps with a full disk or a folder closed to the user, not with a held file.
  const bool elsewhere = why.reason() != Status::Reason::InUse;
  return u"Драйвер не может записать файл сеанса в папку данных «" + env_.dataFolder() + u"» (" + advice.reason +
         u"), поэтому не регистрирует кассу на терминале: ключ доступа пропал бы при перезапуске программы. " +
         advice.action + (elsewhere ? u" (или укажите другую папку в переменной среды TAVENOR_DATA)" : u"") +
         u" и повторите.";
}

std::u16string TerminalClient::unsavedTokensText() const {
  const StorageAdvice advice = storageAdvice(tokensSaved_);
  const std::u16string head = u"Терминал выдал кассе «" + utf8ToWide(effectiveCashName()) +
                              u"» ключ доступа, но драйвер не смог сохранить его в папке данных «" + env_.dataFolder();
  const std::u16string tail =
      u" и повторите, не закрывая программу: ключ будет сохранён. Если программу закрыть раньше, кассу придётся "
      u"отключить в панели администратора терминала и подключить заново.";
  if (advice.reason.empty())
    return head + u"». Дайте пользователю, под которым работает программа, право записи в эту папку" + tail;
  return head + u"» (" + advice.reason + u"). " + advice.action + tail;
}

bool TerminalClient::applyTokens(const JsonValue& data) {
  std::string access = data.member("accessToken").asText("");
  // A token that would split the request's headers is no token.
  if (access.empty() || !isHeaderSafe(access)) return false;
  session_.access = access;
  std::string refresh = data.member("refreshToken").asText("");
  if (!refresh.empty() && isHeaderSafe(refresh)) session_.refresh = refresh;
  int64_t expires = parseDateTime(env_, data.member("expirationDate").asText(""));
  session_.expires = expires != 0 ? expires : env_.nowSeconds() + 82800;
  // The terminal has handed these out and will not hand them out again: one lost at a restart
  // locks the cash desk out until an administrator clears it on the terminal.
  tokensSaved_ = saveSession();
  return true;
}

}  // namespace tavenor
