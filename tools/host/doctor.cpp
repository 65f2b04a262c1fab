// The doctor's collectors: each reads one thing and says what it found in both languages.
#include "tools/host/doctor.h"

#include <algorithm>
#include <map>
#include <cstring>
#include <ctime>

#include "base/clock.h"
#include "base/data_layout.h"
#include "base/env.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "terminal/endpoint.h"
#include "base/http.h"
#include "terminal/session_store.h"
#include "terminal/token_protection.h"
#include "tools/host/binary_kind.h"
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

// Callers read a missing time as 0, so zero and below become a dash instead of a date around 1970.
std::string localTime(long long seconds) {
  if (seconds <= 0) return "-";
  const std::time_t value = static_cast<std::time_t>(seconds);
  std::tm local{};
#ifdef _WIN32
  // The two functions take their arguments in opposite order: localtime_s wants the result first,
  // localtime_r the time first.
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
  // `present` separates the two ways to fail: false means the file could not be read, true with a
  // false result means it was read but is not valid JSON. journalSection gives a different verdict
  // for each.
  present = Env::Default().readWholeFile(path, contents).ok();
  return present && parseJson(contents, value);
}

// --- the add-in file ---------------------------------------------------------------------

std::string addinVersion(const std::string& path, std::string& error) {
  // Goes the way a client goes: load the file, create the object, give it a memory manager,
  // initialise it, then call methods by name. addinSection takes an empty version as a failure and
  // shows `error` as the reason.
  AddinExports exports;
  if (!loadAddin(path, exports, error)) return std::string();
  void* object = nullptr;
  // What getClassNames returns is passed on whole as the class name. A zero result and a null
  // object both count as failure, because the calls below need a real object.
  if (exports.getClassObject(exports.getClassNames(), &object) == 0 || object == nullptr) {
    error = "GetClassObject failed";
    return std::string();
  }
  // Both must live until destroyObject has run: the object is handed the manager's bare pointer,
  // and the text it returns is released through the ledger.
  MemoryLedger ledger;
  std::shared_ptr<void> manager = makeMemoryManager(ledger);
  objectcalls::setMemManager(object, manager.get());
  objectcalls::init(object, nullptr);
  auto call = [&](const char16_t* name, platform::Value* params, long count, platform::Value& result) {
    // Both calls share `result`, so it is cleared before each one; otherwise what SetParameter
    // left there could be taken for the version.
    std::memset(static_cast<void*>(&result), 0, sizeof result);
    // A negative index means the add-in has no method of that name; the call is then skipped and
    // reported as failed.
    const long index = objectcalls::findMethod(object, name);
    return index >= 0 && objectcalls::callAsFunc(object, index, &result, params, count);
  };
  // Switched off first, so that asking for the version writes nothing into the shop's log.
  platform::Value params[2], result;
  std::memset(static_cast<void*>(params), 0, sizeof params);
  // The parameters point into these two strings, so they must stay alive and unchanged until the
  // call returns. The value is passed as the text false, not as a boolean variant.
  std::u16string name = u"LogEnabled", off = u"false";
  params[0].vt = platform::VTYPE_PWSTR;
  params[0].pwstr.units = name.data();
  params[0].pwstr.length = uint32_t(name.size());
  params[1].vt = platform::VTYPE_PWSTR;
  params[1].pwstr.units = off.data();
  params[1].pwstr.length = uint32_t(off.size());
  // The outcome is not checked: an add-in that refuses this parameter is still asked for its
  // version.
  call(u"SetParameter", params, 2, result);
  std::string version;
  if (call(u"GetVersion", nullptr, 0, result) && result.vt == platform::VTYPE_PWSTR && result.pwstr.units != nullptr) {
    // The length bounds the copy, so no terminator is needed. The copy is made before the release
    // below, after which the add-in's buffer must not be read.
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
  // Without a path in the options, the add-in is looked for in the folder of this executable,
  // under the file name used for this platform.
  if (path.empty()) path = executableFolder() + (PathSeparator == u'\\' ? "\\" : "/") + addinFileName();
  Node section = Node::group("addin", "Файл драйвера", "Add-in file");
  section.add(Node::text("path", "Путь", "Path", path));
  std::string error;
  const std::string version = addinVersion(path, error);
  // A non-empty version is the one sign of success: it proves that loading, object creation and a
  // method call all worked, so the header is not examined in that case.
  if (!version.empty()) {
    section.add(Node::text("version", "Версия", "Version", version));
    section.addVerdict("ok", "в порядке: файл загружается, версия " + version,
                       "fine: the file loads, version " + version);
    return section;
  }
  // The loader's own words, as the system gave them; the verdict says what they mean.
  section.add(Node::text("error", "Сообщение системы", "System message", error));
  const std::string bitness = binaryBitness(path);
  // A bitness that cannot be told, or one that matches this program, rules out this explanation,
  // and the general advice about path and integrity is given instead.
  if (!bitness.empty() && bitness != OwnBitness) {
    // The kinds differ and there are only two, so the file's kind settles the program's as well: a
    // 32-bit file here means a 64-bit program.
    const bool file32 = bitness == "32-bit";
    section.addVerdict(
        "problem",
        std::string("файл ") + (file32 ? "32" : "64") + "-разрядный, а эта программа " + (file32 ? "64" : "32") +
            "-разрядная: процесс загружает только библиотеки своей разрядности",
        "the file is " + bitness + " and this program is " + OwnBitness +
            ": a process loads only libraries of its own bitness",
        "возьмите файл драйвера той же разрядности, что и клиентская программа платформы (не Windows): "
        "windows-x86 для 32-разрядной, windows-x86_64 для 64-разрядной, и проверяйте его tavenor-host из той же папки",
        "take the add-in of the same bitness as the platform's client program (not as Windows): windows-x86 for a "
        "32-bit client, windows-x86_64 for a 64-bit one, and check it with the tavenor-host of the same folder");
  } else {
    section.addVerdict("problem", "файл драйвера не загружается", "the add-in file does not load",
                       "проверьте путь (--addin) и что файл из архива не повреждён (SHA256SUMS)",
                       "check the path (--addin) and that the file from the archive is intact (SHA256SUMS)");
  }
  return section;
}

// --- the data folder ---------------------------------------------------------------------

bool writable(const std::u16string& folder) {
  // Writing a real file is the test, because the write itself shows whether rights, disk space and
  // the folder's existence allow it. The probe is removed after a failed write too, in case
  // something of it was created.
  const std::u16string probe = folder + PathSeparator + u".doctor-probe";
  const bool ok = Env::Default().writeFile(probe, "x").ok();
  Env::Default().removeFile(probe);
  return ok;
}

// The data folder's reason is written in Russian for the driver's log; the English report says
// the same in English, phrase by phrase.
std::string inEnglish(std::string text) {
  // Order matters: the phrase about the user's folder contains the shorter one about the
  // machine-wide folder, which therefore comes last. Were the shorter one replaced first, the
  // longer one would no longer be found and half of the sentence would stay Russian.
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
    // Only the first occurrence of a phrase is replaced. Words that match no phrase, such as the
    // folder's path between the quotes, pass through unchanged, so a reason reworded in the driver
    // must be reworded in the table too.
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
  section.add(Node::sentence("why", "Почему эта", "Why this one", why, inEnglish(why)));
  // Tried once and kept, so that the flag and the verdict below cannot disagree.
  const bool canWrite = writable(folder);
  section.add(Node::flag("writable", "Запись разрешена", "Writable", canWrite));
  if (canWrite) {
    section.addVerdict("ok", "в порядке: драйвер может записывать в эту папку",
                       "fine: the driver can write to this folder");
  } else {
    section.addVerdict(
        "problem",
        "в папку нельзя записать: драйвер не зарегистрирует кассу на терминале, не начнёт оплату и не ведёт журнал",
        "the folder cannot be written: the driver will not register the cash desk, start a payment or keep its log",
        "дайте пользователю, под которым работает платформа, право записи в папку «" + utf8(folder) +
            "» или задайте другую папку в переменной среды TAVENOR_DATA",
        "give the user the platform runs as the right to write to \"" + utf8(folder) +
            "\", or name another folder in the environment variable TAVENOR_DATA");
  }
  return section;
}

std::string schemeShown(Scheme scheme) {
  return scheme == Scheme::Unknown ? "-" : utf8(std::u16string(schemeName(scheme)));
}

// Describes one parsed session file. Of the tokens it tells only whether they are present and
// whether they open, not their contents, so the report can be shown to others without handing over
// access to the terminal.
Node sessionNode(const std::u16string& name, const SessionFile& file) {
  Node item = Node::group("", utf8(name), utf8(name));
  item.add(Node::text("file", "Файл", "File", utf8(name)));
  item.add(
      Node::text("address", "Адрес", "Address", file.host.empty() ? "-" : file.host + ":" + std::to_string(file.port)));
  item.add(Node::text("cashName", "Имя кассы", "Cash name", file.cashName.value_or("-")));
  item.add(Node::text("scheme", "Протокол", "Scheme", schemeShown(file.session.scheme)));
  const std::string& pin = file.session.pin;
  item.add(Node::text("pin", "Отпечаток ключа (SHA-256)", "Pinned key (SHA-256)", pin.empty() ? "-" : pin));
  item.add(Node::text("terminalId", "Идентификатор терминала", "Terminal id", file.session.terminalId));
  item.add(Node::flag("accessToken", "Ключ доступа есть", "Access token present", file.access != StoredToken::None));
  item.add(
      Node::flag("refreshToken", "Ключ обновления есть", "Refresh token present", file.refresh != StoredToken::None));
  // One token that opens is enough. With an access token that does not open and a refresh token
  // that does, the file still counts as usable on this machine.
  const bool tokensOpen = file.access == StoredToken::Opened || file.refresh == StoredToken::Opened;
  item.add(Node::flag("tokensOpen", "Ключи открываются на этом компьютере", "Tokens open on this machine", tokensOpen));
  const long long expires = file.session.expires;
  item.add(Node::text("expires", "Ключ доступа действует до", "Access token expires", localTime(expires)));
  // Must come before the test of tokensOpen: with no tokens at all that flag is false too, and a
  // cash desk that is merely unregistered would be reported as a problem.
  if (file.access == StoredToken::None && file.refresh == StoredToken::None) {
    item.addVerdict("note", "ключей нет: касса ещё не зарегистрирована на терминале",
                    "no tokens: the cash desk is not registered on the terminal yet",
                    "выполните «Тест устройства» и нажмите «Разрешить» на экране терминала",
                    "run DeviceTest and press \"Allow\" on the terminal's screen");
  } else if (!tokensOpen) {
    item.addVerdict("problem",
                    "ключи не открываются на этом компьютере: файл перенесён с другого компьютера или пропал ключ "
                    "защиты; терминал ответит, что касса уже подключена",
                    "the tokens do not open on this machine: the file came from another computer or the protection "
                    "key is gone; the terminal will answer that the cash desk is already registered",
                    "отключите кассу «" + file.cashName.value_or("") +
                        "» в панели администратора терминала, удалите этот файл и выполните «Тест устройства»",
                    "remove the cash desk \"" + file.cashName.value_or("") +
                        "\" in the terminal's administrator panel, delete this file and run DeviceTest");
  } else if (expires <= Env::Default().nowSeconds()) {
    // An expiry equal to the present second already counts as past. This verdict stays ok because
    // the tokens were found to open just above.
    item.addVerdict("ok", "в порядке: срок ключа доступа прошёл, драйвер обновит его сам при следующей операции",
                    "fine: the access token has expired; the driver renews it by itself at the next operation");
  } else {
    item.addVerdict("ok", "в порядке", "fine");
  }
  return item;
}

std::vector<std::u16string> sessionFiles() {
  std::vector<std::u16string> names;
  for (const std::u16string& name : Env::Default().listFiles(Env::Default().dataFolder()))
    if (DataLayout::isSessionFileName(name)) names.push_back(name);
  // Sorted by name, so that two reports on the same folder list the files in the same order,
  // whatever order the system returns.
  std::sort(names.begin(), names.end());
  return names;
}

Node sessionsSection() {
  Node section = Node::group("sessions", "Файлы сеансов", "Session files");
  Node list = Node::list("files", "Файлы", "Files");
  for (const std::u16string& name : sessionFiles()) {
    std::string contents;
    SessionFile file;
    // A file that cannot be read and one that cannot be parsed are treated alike. Either way it
    // gets an entry with a problem verdict, so it still counts in the totals below.
    if (!Env::Default().readWholeFile(inData(name), contents) || !parseSessionFile(Env::Default(), contents, file)) {
      Node item = Node::group("", utf8(name), utf8(name));
      item.add(Node::text("file", "Файл", "File", utf8(name)));
      item.add(Node::phrase("error", "Ошибка", "Error", "notJsonObject", "не JSON-объект", "not a JSON object"));
      item.addVerdict("problem", "файл повреждён: драйвер считает, что сеанса нет, и зарегистрирует кассу заново",
                      "the file is damaged: the driver takes it as no session and registers the cash desk anew",
                      "выполните «Тест устройства»; если терминал ответит, что касса уже подключена, отключите её в "
                      "панели администратора терминала",
                      "run DeviceTest; if the terminal answers that the cash desk is already registered, remove it in "
                      "the terminal's administrator panel");
      list.add(item);
      continue;
    }
    list.add(sessionNode(name, file));
  }
  // Counts from the finished entries instead of during the loop, by looking for the child keyed
  // verdict. Anything but ok counts, notes included: with one healthy file and one without tokens
  // the section says 1 of 2.
  size_t problems = 0;
  for (const Node& item : list.children)
    for (const Node& child : item.children)
      if (child.key == "verdict" && child.value != "ok") ++problems;
  const size_t count = list.children.size();
  section.add(list);
  if (count == 0) {
    section.addVerdict("note", "сеансов нет: касса ещё не подключалась к терминалу с этой папкой данных",
                       "no sessions: no cash desk has been paired with a terminal using this data folder",
                       "выполните «Тест устройства» и нажмите «Разрешить» на экране терминала",
                       "run DeviceTest and press \"Allow\" on the terminal's screen");
  } else if (problems == 0) {
    section.addVerdict("ok", "в порядке", "fine");
  } else {
    section.addVerdict("problem",
                       "требуют внимания: " + std::to_string(problems) + " из " + std::to_string(count) +
                           " (см. вывод у каждого файла)",
                       "need attention: " + std::to_string(problems) + " of " + std::to_string(count) +
                           " (see each file's verdict)");
  }
  return section;
}

// --- journal, unresolved operations, log ---------------------------------------------------

Node journalSection() {
  Node section = Node::group("journal", "Журнал оплат (payments.json)", "Payment journal (payments.json)");
  JsonValue file;
  bool present = false;
  // Both a missing and a damaged journal end here, and `present` decides between them: damage is a
  // problem, while absence is the normal state before the first payment.
  if (!readJsonFile(DataLayout(Env::Default()).paymentsFile(), file, present)) {
    if (present) {
      section.add(Node::phrase("state", "Состояние", "State", "damaged", "повреждён", "damaged"));
      section.addVerdict("problem",
                         "журнал оплат не читается: возврат без суммы и аварийная отмена прошлых оплат не найдут их",
                         "the payment journal cannot be read: refunds without an amount and emergency cancel will not "
                         "find earlier payments",
                         "не удаляйте и не правьте файл; отправьте в поддержку пакет tavenor-host support-bundle",
                         "do not delete or edit the file; send support the file of tavenor-host support-bundle");
    } else {
      section.add(Node::phrase("state", "Состояние", "State", "absent", "нет файла", "no file"));
      section.addVerdict("ok", "в порядке: оплат через драйвер на этом компьютере ещё не было",
                         "fine: no payment has been made through the driver on this computer yet");
    }
    return section;
  }
  const std::vector<JsonValue>& items = file.member("items").elements;
  section.add(Node::number("records", "Записей", "Records", static_cast<long long>(items.size())));
  Node last = Node::list("last", "Последние записи", "Last records");
  // Shows the tail of the journal: with 12 records it starts at index 7 and shows 7 to 11, with 3
  // it starts at 0. The size is compared first because an unsigned subtraction below zero would
  // wrap to a huge index.
  for (size_t i = items.size() > JournalRecordsShown ? items.size() - JournalRecordsShown : 0; i < items.size(); ++i) {
    const JsonValue& r = items[i];
    // Members missing from a record fall back to an empty text or 0, so an incomplete record is
    // still listed. The key serves both as the entry's title and as its reference.
    Node item = Node::group("", r.member("key").asText(""), r.member("key").asText(""));
    item.add(Node::text("reference", "Ссылочный номер", "Reference", r.member("key").asText("")));
    item.add(Node::text("method", "Способ", "Method", r.member("method").asText("")));
    item.add(Node::number("amount", "Сумма", "Amount", r.member("amount").asInt(0)));
    item.add(Node::text("time", "Время", "Time", localTime(r.member("time").asInt(0))));
    item.add(Node::flag("reversed", "Отменена", "Reversed", r.member("reversed").asInt(0) != 0));
    last.add(item);
  }
  section.add(last);
  section.addVerdict("ok", "в порядке", "fine");
  return section;
}

// The amount is printed as stored, with no division into a fractional part: 4001 becomes "4001 ₸".
std::string amountText(long long amount) { return std::to_string(amount) + " ₸"; }

// One unresolved operation in words; members it does not know are shown as they are.
// Where an operation stands in the operations log, in words.
struct StateWords {
  // The word exactly as it stands in the log's state member; it is compared by text, so it must
  // match what the driver writes.
  const char* state;
  const char* ru;
  const char* en;
};

// This table does two jobs: pendingItem takes its wording from here, and pendingSection leaves out
// operations whose last state is not listed. A new state that should appear in the report needs a
// row here.
constexpr StateWords StateNames[] = {
    {"begun", "записана, ответ на начало не получен", "written down, no answer to its start"},
    {"started", "начата на терминале", "started on the terminal"},
    {"uncertain", "исход неизвестен", "outcome unknown"},
    {"succeeded", "прошла, передаётся в программу", "went through, being handed to the program"},
    {"found", "прошла на терминале, программа её не получила", "went through; the program never got it"},
    {"announced", "прошла; кассиру сказано, программа её не получила",
     "went through; the cashier was told the program never got it"},
    {"givenup", "исход так и не узнан, проверка прекращена", "outcome never learnt; no longer asked about"},
};

Node pendingItem(const JsonValue& entry) {
  // Anything other than refund, a missing kind included, is worded as a payment.
  const bool refund = entry.member("kind").asText("") == "refund";
  const long long amount = entry.member("amount").asInt(0);
  Node item = Node::group("", std::string(refund ? "возврат " : "оплата ") + amountText(amount),
                          std::string(refund ? "refund of " : "payment of ") + amountText(amount));
  item.add(Node::phrase("kind", "Операция", "Operation", refund ? "refund" : "payment", refund ? "возврат" : "оплата",
                        refund ? "refund" : "payment"));
  item.add(Node::number("amount", "Сумма, ₸", "Amount, ₸", amount));
  const std::string state = entry.member("state").asText("");
  // pendingSection passes only entries whose state is in the table, so one row matches and the
  // state line is present.
  for (const StateWords& words : StateNames)
    if (state == words.state) item.add(Node::phrase("state", "Состояние", "State", state, words.ru, words.en));
  item.add(Node::text("time", "Начата", "Started", localTime(entry.member("time").asInt(0))));
  item.add(Node::text("terminal", "Терминал", "Terminal", entry.member("terminal").asText("-")));
  item.add(Node::text("cashName", "Касса", "Cash desk", entry.member("cashName").asText("-")));
  const std::string processId = entry.member("processId").asText("");
  // The value stays empty when the id is unknown, while the words shown to a reader explain why.
  item.add(Node::phrase("processId", "Номер операции на терминале", "Operation id on the terminal", processId,
                        processId.empty() ? "не получен (ответ на начало потерян)" : processId,
                        processId.empty() ? "none (the answer to its start was lost)" : processId));
  const std::string reference = entry.member("reference").asText("");
  if (!reference.empty()) item.add(Node::text("reference", "Ссылочный номер", "Reference", reference));
  // The window that sent it holds a lock for as long as it is open.
  const std::string owner = entry.member("owner").asText("");
  // Stays false when the entry names no owner, since there is then no lock to look at.
  bool open = false;
  if (!owner.empty()) {
    const std::u16string lock = DataLayout(Env::Default()).instanceLock(owner);
    std::string ignored;
    std::unique_ptr<FileLock> probe;
    // Both conditions are needed: the lock file can be read, and its lock cannot be taken. If the
    // lock is obtained here, nobody else held it, so the window that started the operation is
    // gone.
    open = Env::Default().readWholeFile(lock, ignored) && !Env::Default().lockFile(lock, 0, probe);
  }
  item.add(Node::flag("ownerOpen", "Окно программы, начавшее её, ещё открыто", "The program window that started it is still open",
                      open));
  item.add(Node::flag("warned", "Кассиру сказано проверить терминал", "The cashier was told to check the terminal",
                      entry.member("warned").asInt(0) != 0));
  return item;
}

// The operations log: one JSON line per change, the last line of an operation standing for it.
Node pendingSection() {
  Node section =
      Node::group("pending", "Незавершённые операции (operations.log)", "Unresolved operations (operations.log)");
  Node list = Node::list("operations", "Операции", "Operations");
  std::string text;
  const bool present = Env::Default().readWholeFile(DataLayout(Env::Default()).operationsLog(), text).ok();
  // Keyed by sequence number, so a later line replaces an earlier one: begun, started and
  // uncertain for number 7 leave only uncertain. The map also puts the report in order of sequence
  // numbers.
  std::map<long long, JsonValue> latest;
  size_t readable = 0;
  for (size_t begin = 0; begin < text.size();) {
    size_t end = text.find('\n', begin);
    // The last line may lack its newline; it then runs to the end of the text, and begin = end + 1
    // passes the size and ends the loop.
    if (end == std::string::npos) end = text.size();
    JsonValue line;
    if (parseJson(std::string_view(text).substr(begin, end - begin), line) && line.kind == JsonValue::Object) {
      // Counted before the sequence number is checked, because this number answers only whether
      // the file holds any JSON objects. A line that does not parse, such as one cut off in the
      // middle, is skipped without spoiling the others.
      ++readable;
      if (line.member("seq").asInt(0) > 0) latest[line.member("seq").asInt(0)] = line;
    }
    begin = end + 1;
  }
  size_t found = 0;
  for (const auto& [seq, entry] : latest) {
    const std::string state = entry.member("state").asText("");
    const bool shown = std::any_of(std::begin(StateNames), std::end(StateNames),
                                   [&state](const StateWords& words) { return state == words.state; });
    // Filtering happens after all lines are read, since an operation may have been unresolved
    // earlier and finished by a later line.
    if (!shown) continue;
    // These two states mean that the terminal carried the operation out but the program has no
    // result; they select the verdict further down.
    if (state == "found" || state == "announced") ++found;
    list.add(pendingItem(entry));
  }
  const size_t count = list.children.size();
  section.add(list);
  // Damage means that there is text and not one line of it is a JSON object. A missing or empty
  // file fails this test, leaves the list empty and gets the ok verdict below.
  if (present && !text.empty() && readable == 0) {
    section.addVerdict("problem", "файл повреждён: драйвер отложит его в сторону при следующей операции",
                       "the file is damaged: the driver moves it aside at its next operation",
                       "не удаляйте его; отправьте в поддержку пакет tavenor-host support-bundle",
                       "do not delete it; send support the file of tavenor-host support-bundle");
  } else if (count == 0) {
    section.addVerdict("ok", "в порядке: операций с неизвестным исходом нет",
                       "fine: no operation has an unknown outcome");
  } else if (found > 0) {
    // Takes precedence over unknown outcomes: with one found and two uncertain operations the
    // verdict speaks of 1, and the other two appear only in the list.
    section.addVerdict(
        "problem", "терминал провёл операции, которых программа не получила: " + std::to_string(found),
        "operations the terminal carried out that the program never got: " + std::to_string(found),
        "нажмите «Оплатить» на этой кассе: кассиру будет сказано о каждой, и он решит — передать её в чек или "
        "отменить",
        "press \"pay\" at this cash desk: the cashier is told of each and decides whether to hand it to the receipt or "
        "reverse it");
  } else {
    // Nothing was found or announced at this point, so the count covers the remaining listed
    // states.
    section.addVerdict(
        "problem", "исход операций неизвестен: " + std::to_string(count),
        "operations whose outcome is unknown: " + std::to_string(count),
        "сверьте их с историей операций на терминале; затем выполните «Тест устройства» или следующую операцию по "
        "карте на этой кассе: драйвер сам спросит терминал, чем они кончились",
        "compare them with the terminal's history of operations; then run DeviceTest or the next card operation at "
        "this cash desk: the driver asks the terminal how they ended");
  }
  return section;
}

std::vector<std::u16string> dailyLogs() {
  std::vector<std::u16string> names;
  // logFileDate needs somewhere to put the date, but only its answer is used here, to pick out the
  // daily logs among the folder's files.
  LocalTime date{};
  for (const std::u16string& name : Env::Default().listFiles(DataLayout(Env::Default()).logFolder()))
    if (DataLayout::logFileDate(name, date)) names.push_back(name);
  // logSection takes the last name as the newest file, which relies on the names sorting in date
  // order.
  std::sort(names.begin(), names.end());
  return names;
}

Node logSection() {
  Node section = Node::group("log", "Журнал драйвера", "Driver log");
  const std::u16string folder = DataLayout(Env::Default()).logFolder();
  section.add(Node::text("folder", "Папка", "Folder", utf8(folder)));
  const std::vector<std::u16string> names = dailyLogs();
  section.add(Node::number("files", "Файлов за дни", "Daily files", static_cast<long long>(names.size())));
  // Returning here also protects names.back() below, which must not be called on an empty vector.
  if (names.empty()) {
    section.addVerdict("note", "журнала нет: драйвер ещё не работал с этой папкой, журнал выключен или папка закрыта "
                               "для записи",
                       "no log: the driver has not run with this folder yet, the log is switched off, or the folder "
                       "cannot be written",
                       "включите параметр драйвера «Вести журнал» и повторите операцию",
                       "switch the driver's setting LogEnabled on and repeat the operation");
    return section;
  }
  section.add(Node::text("newest", "Последний файл", "Newest file", utf8(names.back())));
  std::string contents;
  Env::Default().readWholeFile(folder + PathSeparator + names.back(), contents);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < contents.size()) {
    size_t end = contents.find('\n', start);
    if (end == std::string::npos) end = contents.size();
    std::string line = contents.substr(start, end - start);
    // Drops the carriage return of a CRLF line end, so that it does not reach the report.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  Node last = Node::list("lastLines", "Последние строки", "Last lines");
  // Shows the last 20 lines: of 50 it starts at index 30, of 8 at 0. Blank lines inside the file
  // count towards the 20.
  for (size_t i = lines.size() > LogLinesShown ? lines.size() - LogLinesShown : 0; i < lines.size(); ++i)
    last.add(Node::text("", "", "", lines[i]));
  section.add(last);
  section.addVerdict("ok", "в порядке: журнал ведётся", "fine: the log is kept");
  return section;
}

}  // namespace

// Defined in doctor_live.cpp.
Node liveSection(const std::string& address, bool& ok);

DoctorNode collectDoctor(const DoctorOptions& options, bool& liveOk) {
  // Set before anything is collected, so without an address the caller gets true. Problems found
  // in the local sections do not change it; they show only in their verdicts.
  liveOk = true;
  Node root = Node::group("", "", "");
  root.add(addinSection(options));
  root.add(dataSection());
  root.add(sessionsSection());
  root.add(journalSection());
  root.add(pendingSection());
  root.add(logSection());
  // Comes last and only when an address was given, so the local findings are already collected
  // before the live check starts.
  if (!options.address.empty()) root.add(liveSection(options.address, liveOk));
  return root;
}
