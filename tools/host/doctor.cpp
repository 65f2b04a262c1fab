// The doctor's collectors: each reads one thing and says what it found in both languages.
#include "tools/host/doctor.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "base/clock.h"
#include "base/env.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "terminal/endpoint.h"
#include "base/http.h"
#include "terminal/token_protection.h"
#include "tools/host/memory_ledger.h"
#include "tools/host/object_calls.h"
#include "tools/host/self_path.h"
#include "tools/host/tcp_probe.h"

using namespace tavenor;
using Node = DoctorNode;

namespace {

constexpr size_t JournalRecordsShown = 5;
constexpr size_t LogLinesShown = 20;

std::string utf8(const std::u16string& text) { return wideToUtf8(text); }

std::u16string inData(const std::u16string& name) { return Env::Default().dataFolder() + PathSeparator + name; }

std::string localTime(long long seconds) {
  if (seconds <= 0) return "-";
  const std::time_t value = static_cast<std::time_t>(seconds);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &value);
#else
  localtime_r(&value, &local);
#endif
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

bool readJsonFile(const std::u16string& path, JsonValue& value, bool& present) {
  std::string contents;
  present = Env::Default().readWholeFile(path, contents);
  return present && parseJson(contents, value);
}

// --- the add-in file ---------------------------------------------------------------------

std::string addinVersion(const std::string& path, std::string& error) {
  AddinExports exports;
  if (!loadAddin(path, exports, error)) return std::string();
  void* object = nullptr;
  if (exports.getClassObject(exports.getClassNames(), &object) == 0 || object == nullptr) {
    error = "GetClassObject failed";
    return std::string();
  }
  MemoryLedger ledger;
  std::shared_ptr<void> manager = makeMemoryManager(ledger);
  objectcalls::setMemManager(object, manager.get());
  objectcalls::init(object, nullptr);
  auto call = [&](const char16_t* name, platform::Value* params, long count, platform::Value& result) {
    std::memset(static_cast<void*>(&result), 0, sizeof result);
    const long index = objectcalls::findMethod(object, name);
    return index >= 0 && objectcalls::callAsFunc(object, index, &result, params, count);
  };
  // Switched off first, so that asking for the version writes nothing into the shop's log.
  platform::Value params[2], result;
  std::memset(static_cast<void*>(params), 0, sizeof params);
  std::u16string name = u"LogEnabled", off = u"false";
  params[0].vt = platform::VTYPE_PWSTR;
  params[0].pwstr.units = name.data();
  params[0].pwstr.length = uint32_t(name.size());
  params[1].vt = platform::VTYPE_PWSTR;
  params[1].pwstr.units = off.data();
  params[1].pwstr.length = uint32_t(off.size());
  call(u"SetParameter", params, 2, result);
  std::string version;
  if (call(u"GetVersion", nullptr, 0, result) && result.vt == platform::VTYPE_PWSTR && result.pwstr.units != nullptr) {
    version = utf8(std::u16string(result.pwstr.units, result.pwstr.length));
    void* text = result.pwstr.units;
    ledger.release(&text);
  } else {
    error = "GetVersion gave no text";
  }
  exports.destroyObject(&object);
  return version;
}

Node addinSection(const DoctorOptions& options) {
  std::string path = options.addin;
  if (path.empty()) path = executableFolder() + (PathSeparator == u'\\' ? "\\" : "/") + addinFileName();
  Node section = Node::group("addin", "Файл драйвера", "Add-in file");
  section.add(Node::text("path", "Путь", "Path", path));
  std::string error;
  const std::string version = addinVersion(path, error);
  if (!version.empty()) {
    section.add(Node::text("version", "Версия", "Version", version));
  } else {
    section.add(Node::text("error", "Не удалось загрузить", "Could not load", error));
  }
  return section;
}

// --- the data folder ---------------------------------------------------------------------

bool writable(const std::u16string& folder) {
  const std::u16string probe = folder + PathSeparator + u".doctor-probe";
  const bool ok = Env::Default().writeFile(probe, "x");
  Env::Default().removeFile(probe);
  return ok;
}

// The data folder's reason is written in Russian for the driver's log; the English report says
// the same in English, phrase by phrase.
std::string inEnglish(std::string text) {
  static const std::pair<const char*, const char*> Phrases[] = {
      {"TAVENOR_DATA не используется: путь длиннее 259 символов",
       "TAVENOR_DATA is not used: longer than 259 characters"},
      {"TAVENOR_DATA не используется: папку «", "TAVENOR_DATA is not used: the folder \""},
      {"» не удалось создать (нет родительской папки, нет прав или это не папка)",
       "\" could not be created (no parent folder, no rights, or not a folder)"},
      {"задана TAVENOR_DATA", "TAVENOR_DATA is set"},
      {"папка пользователя: общая папка компьютера ", "the user's folder: the machine-wide folder "},
      {" недоступна для записи", " cannot be written"},
      {"общая папка компьютера", "the machine-wide folder"},
  };
  for (const auto& [russian, english] : Phrases) {
    const size_t at = text.find(russian);
    if (at != std::string::npos) text.replace(at, std::strlen(russian), english);
  }
  return text;
}

Node dataSection() {
  const std::u16string folder = Env::Default().dataFolder();
  Node section = Node::group("dataFolder", "Папка данных", "Data folder");
  section.add(Node::text("path", "Путь", "Path", utf8(folder)));
  const std::string why = utf8(Env::Default().dataFolderOrigin());
  section.add(Node::phrase("why", "Почему эта", "Why this one", why, why, inEnglish(why)));
  section.add(Node::flag("writable", "Запись разрешена", "Writable", writable(folder)));
  return section;
}

std::string schemeName(long long scheme) { return scheme == 2 ? "HTTPS" : scheme == 1 ? "HTTP" : "-"; }

bool tokenOpens(const std::string& stored) {
  std::string token;
  return !stored.empty() && unprotectToken(Env::Default(), stored, token);
}

Node sessionNode(const std::u16string& name, const JsonValue& file) {
  Node item = Node::group("", utf8(name), utf8(name));
  item.add(Node::text("file", "Файл", "File", utf8(name)));
  const std::string host = file.member("host").asText("");
  item.add(Node::text("address", "Адрес", "Address",
                      host.empty() ? "-" : host + ":" + std::to_string(file.member("port").asInt(0))));
  item.add(Node::text("cashName", "Имя кассы", "Cash name", file.member("cashName").asText("-")));
  item.add(Node::text("scheme", "Протокол", "Scheme", schemeName(file.member("scheme").asInt(0))));
  const std::string pin = file.member("pin").asText("");
  item.add(Node::text("pin", "Отпечаток ключа (SHA-256)", "Pinned key (SHA-256)", pin.empty() ? "-" : pin));
  item.add(Node::text("terminalId", "Идентификатор терминала", "Terminal id", file.member("terminalId").asText("-")));
  const std::string access = file.member("access").asText(""), refresh = file.member("refresh").asText("");
  item.add(Node::flag("accessToken", "Ключ доступа есть", "Access token present", !access.empty()));
  item.add(Node::flag("refreshToken", "Ключ обновления есть", "Refresh token present", !refresh.empty()));
  item.add(Node::flag("tokensOpen", "Ключи открываются на этом компьютере", "Tokens open on this machine",
                      tokenOpens(access) || tokenOpens(refresh)));
  item.add(Node::text("expires", "Ключ доступа действует до", "Access token expires",
                      localTime(file.member("expires").asInt(0))));
  return item;
}

std::vector<std::u16string> sessionFiles() {
  std::vector<std::u16string> names;
  for (const std::u16string& name : Env::Default().listFiles(Env::Default().dataFolder()))
    if (name.rfind(u"session-", 0) == 0 && name.size() > 5 && name.compare(name.size() - 5, 5, u".json") == 0)
      names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

Node sessionsSection() {
  Node list = Node::list("sessions", "Файлы сеансов", "Session files");
  for (const std::u16string& name : sessionFiles()) {
    JsonValue file;
    bool present = false;
    if (!readJsonFile(inData(name), file, present) || file.kind != JsonValue::Object) {
      Node item = Node::group("", utf8(name), utf8(name));
      item.add(Node::text("file", "Файл", "File", utf8(name)));
      item.add(Node::phrase("error", "Ошибка", "Error", "notJsonObject", "не JSON-объект", "not a JSON object"));
      list.add(item);
      continue;
    }
    list.add(sessionNode(name, file));
  }
  return list;
}

// --- journal, unresolved operations, log ---------------------------------------------------

Node journalSection() {
  Node section = Node::group("journal", "Журнал оплат (payments.json)", "Payment journal (payments.json)");
  JsonValue file;
  bool present = false;
  if (!readJsonFile(inData(u"payments.json"), file, present)) {
    section.add(present ? Node::phrase("state", "Состояние", "State", "damaged", "повреждён", "damaged")
                        : Node::phrase("state", "Состояние", "State", "absent", "нет файла", "no file"));
    return section;
  }
  const std::vector<JsonValue>& items = file.member("items").elements;
  section.add(Node::number("records", "Записей", "Records", static_cast<long long>(items.size())));
  Node last = Node::list("last", "Последние записи", "Last records");
  for (size_t i = items.size() > JournalRecordsShown ? items.size() - JournalRecordsShown : 0; i < items.size(); ++i) {
    const JsonValue& r = items[i];
    Node item = Node::group("", r.member("key").asText(""), r.member("key").asText(""));
    item.add(Node::text("reference", "Ссылочный номер", "Reference", r.member("key").asText("")));
    item.add(Node::text("method", "Способ", "Method", r.member("method").asText("")));
    item.add(Node::number("amount", "Сумма", "Amount", r.member("amount").asInt(0)));
    item.add(Node::text("time", "Время", "Time", localTime(r.member("time").asInt(0))));
    item.add(Node::flag("reversed", "Отменена", "Reversed", r.member("reversed").asInt(0) != 0));
    last.add(item);
  }
  section.add(last);
  return section;
}

// Whatever members an unresolved operation has, shown as they are.
Node pendingSection() {
  Node list =
      Node::list("pending", "Незавершённые операции (operations.json)", "Unresolved operations (operations.json)");
  JsonValue file;
  bool present = false;
  if (!readJsonFile(inData(u"operations.json"), file, present)) return list;
  for (const JsonValue& entry : file.member("pending").elements) {
    Node item = Node::group("", "операция", "operation");
    for (const auto& [key, value] : entry.members) {
      if (value.kind == JsonValue::Number) {
        item.add(Node::number(key, key, key, value.asInt(0)));
      } else {
        item.add(Node::text(key, key, key, value.asText("")));
      }
    }
    list.add(item);
  }
  return list;
}

std::vector<std::u16string> dailyLogs() {
  std::vector<std::u16string> names;
  for (const std::u16string& name : Env::Default().listFiles(Env::Default().logFolder()))
    if (name.rfind(u"tavenor-", 0) == 0 && name.size() == 20 && name.compare(16, 4, u".log") == 0)
      names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

Node logSection() {
  Node section = Node::group("log", "Журнал драйвера", "Driver log");
  section.add(Node::text("folder", "Папка", "Folder", utf8(Env::Default().logFolder())));
  const std::vector<std::u16string> names = dailyLogs();
  section.add(Node::number("files", "Файлов за дни", "Daily files", static_cast<long long>(names.size())));
  if (names.empty()) return section;
  section.add(Node::text("newest", "Последний файл", "Newest file", utf8(names.back())));
  std::string contents;
  Env::Default().readWholeFile(Env::Default().logFolder() + PathSeparator + names.back(), contents);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < contents.size()) {
    size_t end = contents.find('\n', start);
    if (end == std::string::npos) end = contents.size();
    std::string line = contents.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  Node last = Node::list("lastLines", "Последние строки", "Last lines");
  for (size_t i = lines.size() > LogLinesShown ? lines.size() - LogLinesShown : 0; i < lines.size(); ++i)
    last.add(Node::text("", "", "", lines[i]));
  section.add(last);
  return section;
}

}  // namespace

// Defined in doctor_live.cpp.
Node liveSection(const std::string& address, bool& ok);

DoctorNode collectDoctor(const DoctorOptions& options, bool& liveOk) {
  liveOk = true;
  Node root = Node::group("", "", "");
  root.add(addinSection(options));
  root.add(dataSection());
  root.add(sessionsSection());
  root.add(journalSection());
  root.add(pendingSection());
  root.add(logSection());
  if (!options.address.empty()) root.add(liveSection(options.address, liveOk));
  return root;
}
