#include "addin/method_table.h"

namespace tavenor {

const std::array<MethodEntry, MethodCount> MethodTable = {{
    {u"GetInterfaceRevision", u"ПолучитьРевизиюИнтерфейса", 0},
    {u"GetVersion", u"ПолучитьНомерВерсии", 0},
    {u"GetDescription", u"ПолучитьОписание", 1},
    {u"GetParameters", u"ПолучитьПараметры", 1},
    {u"GetAdditionalActions", u"ПолучитьДополнительныеДействия", 1},
    {u"SetParameter", u"УстановитьПараметр", 2},
    {u"Connect", u"Подключить", 1},
    {u"Disconnect", u"Отключить", 1},
    {u"GetLastError", u"ПолучитьОшибку", 1},
    {u"DeviceTest", u"ТестУстройства", 2},
    {u"DoAdditionalAction", u"ВыполнитьДополнительноеДействие", 1},
    {u"PrintSlipOnTerminal", u"ПечатьКвитанцийНаТерминале", 0},
    {u"PayByCard", u"ОплатитьПлатежнойКартой", 7},
    {u"RefundByCard", u"ВернутьПлатежПоПлатежнойКарте", 7},
    {u"CancelByCard", u"ОтменитьПлатежПоПлатежнойКарте", 7},
    {u"EmergencyCancel", u"АварийнаяОтменаОперации", 1},
    {u"PreauthByCard", u"ПреавторизацияПоПлатежнойКарте", 7},
    {u"CancelPreauth", u"ОтменитьПреавторизациюПоПлатежнойКарте", 7},
    {u"CompletePreauth", u"ЗавершитьПреавторизациюПоПлатежнойКарте", 7},
    {u"Settlement", u"ИтогиДняПоКартам", 2},
}};

long findMethod(const char16_t* name) {
  if (name == nullptr) return -1;
  const std::u16string_view wanted(name);
  for (size_t index = 0; index < MethodTable.size(); ++index) {
    if (MethodTable[index].englishName == wanted || MethodTable[index].russianName == wanted) {
      return static_cast<long>(index);
    }
  }
  return -1;
}

}  // namespace tavenor
