// The doctor and support-bundle commands: their command lines, their output, and the bundle's
// sanitising (tokens and full card numbers never leave the cash desk in it).
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "base/data_layout.h"
#include "base/env.h"
#include "base/json.h"
#include "base/log.h"
#include "base/redaction.h"
#include "base/text.h"
#include "terminal/token_protection.h"
#include "tools/host/doctor.h"
#include "tools/host/zip_writer.h"

using namespace tavenor;

namespace {

// runSupportBundle keeps this many of the newest log files. The usage text spells the 7 out as a
// literal, so the two have to be changed together.
constexpr size_t BundledLogDays = 7;
constexpr size_t ShortestSecret = 4;  // shorter texts would match everywhere and hide nothing

// Appends to out and calls itself for nested values, so one string collects the whole document.
// Members are written in the order of the members vector, and a comma goes before each item except
// the first: two elements 1 and 2 give "[1,2]", an empty array gives "[]". Keys go through
// jsonEscape just as string values do, otherwise a quote in a key would end it early.
void writeJson(const JsonValue& value, std::string& out) {
  switch (value.kind) {
    case JsonValue::Null:
      out += "null";
      return;
    case JsonValue::Boolean:
      out += value.flag ? "true" : "false";
      return;
    case JsonValue::Number:
      out += value.asText("0");
      return;
    case JsonValue::String:
      out += "\"" + jsonEscape(value.text) + "\"";
      return;
    case JsonValue::Array:
      out += "[";
      for (size_t i = 0; i < value.elements.size(); ++i) {
        if (i) out += ",";
        writeJson(value.elements[i], out);
      }
      out += "]";
      return;
    case JsonValue::Object:
      out += "{";
      for (size_t i = 0; i < value.members.size(); ++i) {
        if (i) out += ",";
        out += "\"" + jsonEscape(value.members[i].first) + "\":";
        writeJson(value.members[i].second, out);
      }
      out += "}";
      return;
  }
}

// The one definition of which session members are tokens. sessionWithoutTokens blanks by it and
// sessionSecrets collects by it, so a new token member added here reaches both. The comparison is
// exact and case-sensitive.
bool isTokenMember(const std::string& key) { return key == "access" || key == "refresh"; }


const char* usage(bool bundle) {
  return bundle ? "usage: tavenor-host support-bundle [--lang ru|en] [--addin FILE] [--address ADDRESS] FILE.zip\n"
                  "  writes FILE.zip for support: the doctor's report (doctor.txt in --lang, doctor.json), the driver's\n"
                  "  logs of the last 7 days, payments.json, operations.log and the session files without tokens;\n"
                  "  card numbers masked. Reads TAVENOR_DATA or the machine's data folder; changes nothing.\n"
                : "usage: tavenor-host doctor [--lang ru|en] [--json] [--addin FILE] [ADDRESS]\n"
                  "  reports on the add-in file, the data folder, session files, the payment journal, operations of\n"
                  "  unknown outcome and the log, each with a verdict and the next step; with ADDRESS (as the\n"
                  "  driver's address setting) also a live check of the terminal. Changes nothing.\n";
}

std::string fileName(const std::u16string& path) { return wideToUtf8(path); }

// The ranges are spelled out rather than taken from isalnum, so the locale has no say and each
// byte of a non-ASCII UTF-8 character is refused.
bool isEntryChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

// Both commands ask this before parsing, because parseDoctorOptions would reject "--help" as an
// unknown option and the user would get exit code 2 instead of 0. It looks at every argument,
// including one that stands where an option's value belongs.
bool asksForHelp(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "--help") != args.end() ||
         std::find(args.begin(), args.end(), "-h") != args.end();
}

// What a bundle entry is, by its name, for the summary a support engineer reads.
std::string entryMeaning(const std::string& name, bool russian) {
  // The two reports are matched by their full names, logs and sessions by the folder prefix
  // runSupportBundle gives them (rfind with position 0 tests only the start), and the data files
  // by a part of the name. An entry kind added to the bundle needs a line here, or the summary
  // lists it without a meaning.
  if (name == "doctor.txt") return russian ? "отчёт doctor" : "the doctor's report";
  if (name == "doctor.json") return russian ? "тот же отчёт в JSON" : "the same report as JSON";
  if (name.rfind("logs/", 0) == 0) return russian ? "журнал драйвера за день" : "driver log of one day";
  if (name.rfind("sessions/", 0) == 0)
    return russian ? "файл сеанса без ключей доступа" : "session file without its tokens";
  if (name.find("payments.json") != std::string::npos) return russian ? "журнал оплат" : "payment journal";
  if (name.find("operations.log") != std::string::npos || name.find("operations.json") != std::string::npos)
    return russian ? "операции с неизвестным исходом и сведения об оплатах"
                   : "operations of unknown outcome and notes on payments";
  return std::string();
}

std::string bundleSummary(const std::string& target, const std::vector<std::pair<std::string, std::string>>& entries,
                          size_t bytes, const std::u16string& dataFolder, bool russian) {
  // The error_code overload reports a failure instead of throwing. The bundle is already on disk
  // by now, so a path that cannot be made absolute only means the summary shows the target as it
  // was typed.
  std::error_code error;
  std::filesystem::path where = std::filesystem::absolute(std::filesystem::u8path(target), error);
  const std::string path = error ? target : where.u8string();
  std::string out = russian ? "Пакет для поддержки записан: " + path + " (" + std::to_string(bytes) + " байт, файлов: " +
                                  std::to_string(entries.size()) + ")\n"
                            : "Support bundle written: " + path + " (" + std::to_string(bytes) + " bytes, " +
                                  std::to_string(entries.size()) + " files)\n";
  out += (russian ? "Из папки данных " : "From the data folder ") + wideToUtf8(dataFolder) + ":\n";
  for (const auto& entry : entries) {
    const std::string meaning = entryMeaning(entry.first, russian);
    out += "  " + entry.first + (meaning.empty() ? "" : " — " + meaning) + "\n";
  }
  out += russian ? "Ключи доступа удалены, номера карт замаскированы. Отправьте этот файл в поддержку.\n"
                 : "Tokens are removed and card numbers masked. Send this file to support.\n";
  return out;
}

}  // namespace

// One parser serves both commands, and bundlePath tells them apart: null means doctor, where
// --json is allowed and the address is positional; non-null means support-bundle, where the
// address needs --address because the positional argument is the output file. A repeated option
// keeps its last value. On false, options may already be partly filled, so callers must drop it.
bool parseDoctorOptions(const std::vector<std::string>& args, DoctorOptions& options, std::string* bundlePath) {
  std::vector<std::string> positional;
  for (size_t at = 0; at < args.size(); ++at) {
    const std::string& arg = args[at];
    if (arg == "--json" && !bundlePath) {
      options.json = true;
    } else if (arg == "--lang" && at + 1 < args.size()) {
      // The ++at steps over the value, so it is not read again as an argument of its own.
      const std::string& language = args[++at];
      if (language != "ru" && language != "en") return false;
      options.language = language == "ru" ? DoctorLanguage::Russian : DoctorLanguage::English;
    } else if (arg == "--addin" && at + 1 < args.size()) {
      options.addin = args[++at];
    } else if (arg == "--address" && bundlePath && at + 1 < args.size()) {
      options.address = args[++at];
    } else if (arg.rfind("--", 0) == 0) {
      // Besides unknown options this catches the ones refused above: --json for a bundle,
      // --address for the doctor, and an option whose value is missing because it came last, such
      // as a final "--lang".
      return false;
    } else {
      positional.push_back(arg);
    }
  }
  if (bundlePath) {
    // The bundle needs exactly one output path, with no default; the doctor below accepts none or
    // one address.
    if (positional.size() != 1) return false;
    *bundlePath = positional[0];
    return true;
  }
  if (positional.size() > 1) return false;
  if (!positional.empty()) options.address = positional[0];
  return true;
}

std::string bundleEntryName(const std::string& fileName) {
  std::string kept;
  for (char c : fileName)
    if (isEntryChar(c)) kept.push_back(c);
  // The search starts over after each removal because taking out two dots can bring others
  // together: "a....b" becomes "a..b", then "ab". Every pass shortens the string by two, so the
  // loop ends.
  for (size_t dots = kept.find(".."); dots != std::string::npos; dots = kept.find(".."))
    kept.erase(dots, 2);
  // An odd run of dots leaves one behind, so "..." ends up as "." here; that names the current
  // folder and is replaced like an empty result.
  if (kept.empty() || kept == ".") kept = "file";
  return kept;
}

std::string sessionWithoutTokens(const std::string& content) {
  JsonValue file;
  if (!parseJson(content, file) || file.kind != JsonValue::Object) return content;
  for (auto& member : file.members) {
    if (!isTokenMember(member.first)) continue;
    // Read before the member is overwritten. The marker lets support tell a token that was taken
    // out from one that was empty in the file, which stays empty.
    const bool present = !member.second.asText("").empty();
    member.second = JsonValue();
    member.second.kind = JsonValue::String;
    member.second.text = present ? "<removed>" : "";
  }
  std::string out;
  writeJson(file, out);
  return out;
}

// Gathers what runSupportBundle later hands to redactText for every entry, so a token that also
// turned up in a log is covered, not only the one in the session file. Content that is no JSON
// object yields an empty list.
std::vector<std::string> sessionSecrets(const std::string& content) {
  std::vector<std::string> secrets;
  JsonValue file;
  if (!parseJson(content, file) || file.kind != JsonValue::Object) return secrets;
  for (const auto& member : file.members) {
    if (!isTokenMember(member.first)) continue;
    const std::string stored = member.second.asText("");
    std::string token;
    if (stored.size() >= ShortestSecret) secrets.push_back(stored);
    // The two forms are tested separately: a token this machine cannot open still contributes its
    // stored form, and a stored text that is too short does not stop the opened one from being
    // added.
    if (unprotectToken(Env::Default(), stored, token) && token.size() >= ShortestSecret) secrets.push_back(token);
  }
  return secrets;
}

int runDoctor(const std::vector<std::string>& args, const std::string&) {
  if (asksForHelp(args)) {
    std::fputs(usage(false), stdout);
    return 0;
  }
  DoctorOptions options;
  if (!parseDoctorOptions(args, options, nullptr)) {
    std::fputs(usage(false), stderr);
    return 2;
  }
  // Starts as true because collectDoctor clears it only when a live check fails; without an
  // address the command therefore returns 0, whatever verdicts the report holds.
  bool liveOk = true;
  const DoctorNode report = collectDoctor(options, liveOk);
  const std::string text = options.json ? renderJson(report, options.language) : renderText(report, options.language);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return liveOk ? 0 : 1;
}

int runSupportBundle(const std::vector<std::string>& args, const std::string&) {
  if (asksForHelp(args)) {
    std::fputs(usage(true), stdout);
    return 0;
  }
  DoctorOptions options;
  std::string target;
  if (!parseDoctorOptions(args, options, &target)) {
    std::fputs(usage(true), stderr);
    return 2;
  }
  // Needed for the call but not used for the exit code: a terminal that does not answer is a
  // reason to send a bundle, so it is written all the same.
  bool liveOk = true;
  const DoctorNode report = collectDoctor(options, liveOk);
  std::vector<std::pair<std::string, std::string>> entries = {{"doctor.txt", renderText(report, options.language)},
                                                              {"doctor.json", renderJson(report, options.language)}};

  const DataLayout layout(Env::Default());
  const std::u16string& data = layout.folder();
  // Filled while the files are being read and applied only after the last one. Redacting each file
  // as it is read would miss tokens found later: payments.json sorts before the session files.
  std::vector<std::string> secrets;
  std::vector<std::u16string> names = Env::Default().listFiles(data);
  std::sort(names.begin(), names.end());
  for (const std::u16string& name : names) {
    std::string contents;
    // A file that cannot be read is left out and the rest of the bundle is still made.
    if (!Env::Default().readWholeFile(data + PathSeparator + name, contents)) continue;
    const std::u16string path = data + PathSeparator + name;
    if (DataLayout::isSessionFileName(name)) {
      for (std::string& secret : sessionSecrets(contents)) secrets.push_back(std::move(secret));
      entries.emplace_back("sessions/" + bundleEntryName(fileName(name)), sessionWithoutTokens(contents));
    } else if (path == layout.paymentsFile() || path == layout.operationsLog() || path == layout.operationsFile()) {
      entries.emplace_back(fileName(name), contents);
    }
  }
  std::vector<std::u16string> logs;
  LocalTime date{};
  // logFileDate serves only as a filter for log file names here; the date it fills in is not used.
  for (const std::u16string& name : Env::Default().listFiles(layout.logFolder()))
    if (DataLayout::logFileDate(name, date)) logs.push_back(name);
  std::sort(logs.begin(), logs.end());
  // Sorting by name puts the newest logs last as long as the names sort by date. With 10 logs the
  // loop starts at 3 and takes 3 to 9; with 5 it starts at 0. The comparison has to come first,
  // since 5 - 7 in size_t would wrap to a huge index.
  for (size_t i = logs.size() > BundledLogDays ? logs.size() - BundledLogDays : 0; i < logs.size(); ++i) {
    std::string contents;
    if (Env::Default().readWholeFile(layout.logFolder() + PathSeparator + logs[i], contents))
      entries.emplace_back("logs/" + fileName(logs[i]), contents);
  }

  // Whatever a file says, no token and no full card number leaves in the bundle.
  ZipWriter zip;
  for (auto& [name, contents] : entries) zip.add(name, redactText(contents, secrets));
  const std::string bytes = zip.finish();
  if (!Env::Default().writeFile(utf8ToWide(target), bytes)) {
    std::fprintf(stderr, "tavenor-host: cannot write %s\n", target.c_str());
    return 1;
  }
  const std::string summary =
      bundleSummary(target, entries, bytes.size(), data, options.language == DoctorLanguage::Russian);
  std::fwrite(summary.data(), 1, summary.size(), stdout);
  return 0;
}
