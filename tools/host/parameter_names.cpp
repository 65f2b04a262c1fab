/*
 * One table of driver methods serves both functions: parameterName searches it to label a single
 * position, and driverMethodsHelp prints all of it. An entry's place in its names list is the
 * parameter's position, so inserting or reordering names changes the labels and the help together.
 */
#include "tools/host/parameter_names.h"

#include <vector>

#include "base/text.h"

namespace {

struct MethodParameters {
  const char* english;
  const char* russian;
  std::vector<const char*> names;  // by position; "" for a position that is not used
};

// Shared by the card methods whose parameters have the same layout; a change here reaches each of
// them. Positions run from 0 to 6, and unused ones keep an entry so that later names stay at their
// index.
const std::vector<const char*> CardOperation = {
    "(not used)", "card", "amount", "operation id", "reference number", "authorization code", "(empty)"};

const std::vector<MethodParameters>& methods() {
  // Built on the first call and kept for the life of the process, so the text pointers and
  // references into it stay valid. Each entry holds its own copy of CardOperation.
  static const std::vector<MethodParameters> table = {
      {"GetInterfaceRevision", "ПолучитьРевизиюИнтерфейса", {}},
      {"GetVersion", "ПолучитьНомерВерсии", {}},
      {"GetDescription", "ПолучитьОписание", {"description"}},
      {"GetParameters", "ПолучитьПараметры", {"parameter page"}},
      {"GetAdditionalActions", "ПолучитьДополнительныеДействия", {"actions"}},
      {"SetParameter", "УстановитьПараметр", {"name", "value"}},
      {"Connect", "Подключить", {"device id"}},
      {"Disconnect", "Отключить", {"device id"}},
      {"GetLastError", "ПолучитьОшибку", {"error text"}},
      {"DeviceTest", "ТестУстройства", {"description", "second text"}},
      {"DoAdditionalAction", "ВыполнитьДополнительноеДействие", {"action"}},
      {"PrintSlipOnTerminal", "ПечатьКвитанцийНаТерминале", {}},
      {"PayByCard", "ОплатитьПлатежнойКартой", CardOperation},
      {"RefundByCard", "ВернутьПлатежПоПлатежнойКарте", CardOperation},
      {"CancelByCard", "ОтменитьПлатежПоПлатежнойКарте", CardOperation},
      {"EmergencyCancel", "АварийнаяОтменаОперации", {"(not used)"}},
      {"PreauthByCard", "ПреавторизацияПоПлатежнойКарте", CardOperation},
      {"CancelPreauth", "ОтменитьПреавторизациюПоПлатежнойКарте", CardOperation},
      {"CompletePreauth", "ЗавершитьПреавторизациюПоПлатежнойКарте", CardOperation},
      {"Settlement", "ИтогиДняПоКартам", {"(not used)", "report"}},
  };
  return table;
}

// Method names match as the platform matches them: ASCII letters without regard to case.
bool sameName(const std::string& typed, const char* name) {
  return tavenor::toLowerAscii(typed) == tavenor::toLowerAscii(name);
}

}  // namespace

std::string parameterName(const std::string& method, long position) {
  for (const MethodParameters& entry : methods()) {
    if (!sameName(method, entry.english) && !sameName(method, entry.russian)) continue;
    // The first matching method settles the answer, even when the position has no name. For
    // PayByCard, with seven names, position 4 gives "reference number" and position 7 gives an
    // empty string.
    if (position < 0 || static_cast<size_t>(position) >= entry.names.size()) return {};
    return entry.names[static_cast<size_t>(position)];
  }
  return {};
}

std::string driverMethodsHelp() {
  std::string text = "driver methods (English / Russian name: parameters by position):\n";
  for (const MethodParameters& entry : methods()) {
    text += std::string("  ") + entry.english + " / " + entry.russian + ":";
    if (entry.names.empty()) text += " none";
    // Numbering starts at 0, as in parameterName, so SetParameter ends in "0=name 1=value".
    for (size_t i = 0; i < entry.names.size(); ++i) text += " " + std::to_string(i) + "=" + entry.names[i];
    text += "\n";
  }
  return text;
}
