// The twenty methods the platform sees: their numbers (the position in the table), English and
// Russian names, whether they act, and what each of their parameters is. Every method has a
// return value; no parameter has a default. The dispatcher reads and writes parameters, and the
// call log names them, only through their rows here, so a method's parameters are written down
// once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace tavenor {

// The method numbers, in table order. Count is no method: it makes a number added here without
// its row (or a row without its number) fail the build below.
enum class MethodId : long {
  GetInterfaceRevision,
  GetVersion,
  GetDescription,
  GetParameters,
  GetAdditionalActions,
  SetParameter,
  Connect,
  Disconnect,
  GetLastError,
  DeviceTest,
  DoAdditionalAction,
  PrintSlipOnTerminal,
  PayByCard,
  RefundByCard,
  CancelByCard,
  EmergencyCancel,
  PreauthByCard,
  CancelPreauth,
  CompletePreauth,
  Settlement,
  Count
};

constexpr size_t MethodCount = static_cast<size_t>(MethodId::Count);

// What a parameter carries.
enum class ParamRole : uint8_t {
  Unused,             // passed by the platform, never read or written
  Document,           // an XML document for the platform
  ActionList,         // the additional actions the driver offers (none)
  SettingName,        // a setting's name, as the parameter page has it
  SettingValue,       // the value for it
  DeviceId,           // what a connect hands out (empty when it fails)
  ErrorText,          // the last error
  TestResult,         // what the device test found, or why it failed
  TestDetails,        // the device test's second text (always empty)
  Amount,             // the operation's sum in tenge
  Reference,          // the reference number that ties a refund to its payment
  Card,               // masked card number, or the payment method
  OperationId,        // the terminal's number for the operation
  AuthorizationCode,  // the bank's authorisation code
  Reserved,           // written as empty text
  Report,             // the day's totals (empty: the terminal prints them)
};

// Whether the method reads the parameter, writes it, or both.
enum class ParamFlow : uint8_t { None, In, Out, InOut };

// How a parameter the method reads is decoded: as text, or as a number (text parsed with ".").
enum class ParamType : uint8_t { Any, Text, Number };

struct Param {
  ParamRole role = ParamRole::Unused;
  ParamFlow flow = ParamFlow::None;
  ParamType type = ParamType::Any;

  constexpr bool read() const { return flow == ParamFlow::In || flow == ParamFlow::InOut; }
  constexpr bool written() const { return flow == ParamFlow::Out || flow == ParamFlow::InOut; }
};

constexpr size_t MaxParams = 7;

// A method's parameters by position; count is what the platform is told it passes.
struct ParamList {
  constexpr ParamList(std::initializer_list<Param> list) : count(static_cast<int32_t>(list.size())) {
    size_t position = 0;
    for (const Param& param : list) entries[position++] = param;  // past MaxParams: no constant, no build
  }
  constexpr const Param& operator[](size_t position) const { return entries[position]; }

  std::array<Param, MaxParams> entries{};
  int32_t count;
};

struct MethodEntry {
  MethodId id;
  std::u16string_view englishName;
  std::u16string_view russianName;
  // A method that acts, rather than only answering: the log gives it a line when it starts and
  // one with its result, with its exchanges in between.
  bool acts;
  ParamList params;
};

constexpr Param UnusedParam{};
constexpr Param inParam(ParamRole role) { return {role, ParamFlow::In, ParamType::Text}; }
constexpr Param inNumberParam(ParamRole role) { return {role, ParamFlow::In, ParamType::Number}; }
constexpr Param outParam(ParamRole role) { return {role, ParamFlow::Out, ParamType::Text}; }

// The card operations share the platform's seven positions; position 0 means nothing here. A
// refund or cancel also reads the reference number, of the payment it reverses.
constexpr ParamList cardOperationParams(ParamFlow reference) {
  return {UnusedParam,
          outParam(ParamRole::Card),
          inNumberParam(ParamRole::Amount),
          outParam(ParamRole::OperationId),
          {ParamRole::Reference, reference, ParamType::Text},
          outParam(ParamRole::AuthorizationCode),
          outParam(ParamRole::Reserved)};
}

// Refused at once: nothing of what the platform passes is read or written.
constexpr ParamList PreauthParams = {UnusedParam, UnusedParam, UnusedParam, UnusedParam,
                                     UnusedParam, UnusedParam, UnusedParam};

constexpr bool Quick = false;
constexpr bool Acts = true;

inline constexpr std::array<MethodEntry, MethodCount> MethodTable = {{
    {MethodId::GetInterfaceRevision, u"GetInterfaceRevision", u"ПолучитьРевизиюИнтерфейса", Quick, {}},
    {MethodId::GetVersion, u"GetVersion", u"ПолучитьНомерВерсии", Quick, {}},
    {MethodId::GetDescription, u"GetDescription", u"ПолучитьОписание", Quick, {outParam(ParamRole::Document)}},
    {MethodId::GetParameters, u"GetParameters", u"ПолучитьПараметры", Quick, {outParam(ParamRole::Document)}},
    {MethodId::GetAdditionalActions,
     u"GetAdditionalActions",
     u"ПолучитьДополнительныеДействия",
     Quick,
     {outParam(ParamRole::ActionList)}},
    {MethodId::SetParameter,
     u"SetParameter",
     u"УстановитьПараметр",
     Quick,
     {inParam(ParamRole::SettingName), inParam(ParamRole::SettingValue)}},
    {MethodId::Connect, u"Connect", u"Подключить", Acts, {outParam(ParamRole::DeviceId)}},
    {MethodId::Disconnect, u"Disconnect", u"Отключить", Quick, {UnusedParam}},
    {MethodId::GetLastError, u"GetLastError", u"ПолучитьОшибку", Quick, {outParam(ParamRole::ErrorText)}},
    {MethodId::DeviceTest,
     u"DeviceTest",
     u"ТестУстройства",
     Acts,
     {outParam(ParamRole::TestResult), outParam(ParamRole::TestDetails)}},
    {MethodId::DoAdditionalAction, u"DoAdditionalAction", u"ВыполнитьДополнительноеДействие", Quick, {UnusedParam}},
    {MethodId::PrintSlipOnTerminal, u"PrintSlipOnTerminal", u"ПечатьКвитанцийНаТерминале", Quick, {}},
    {MethodId::PayByCard, u"PayByCard", u"ОплатитьПлатежнойКартой", Acts, cardOperationParams(ParamFlow::Out)},
    {MethodId::RefundByCard, u"RefundByCard", u"ВернутьПлатежПоПлатежнойКарте", Acts,
     cardOperationParams(ParamFlow::InOut)},
    {MethodId::CancelByCard, u"CancelByCard", u"ОтменитьПлатежПоПлатежнойКарте", Acts,
     cardOperationParams(ParamFlow::InOut)},
    {MethodId::EmergencyCancel, u"EmergencyCancel", u"АварийнаяОтменаОперации", Acts, {UnusedParam}},
    {MethodId::PreauthByCard, u"PreauthByCard", u"ПреавторизацияПоПлатежнойКарте", Quick, PreauthParams},
    {MethodId::CancelPreauth, u"CancelPreauth", u"ОтменитьПреавторизациюПоПлатежнойКарте", Quick, PreauthParams},
    {MethodId::CompletePreauth, u"CompletePreauth", u"ЗавершитьПреавторизациюПоПлатежнойКарте", Quick, PreauthParams},
    {MethodId::Settlement, u"Settlement", u"ИтогиДняПоКартам", Acts, {UnusedParam, outParam(ParamRole::Report)}},
}};

// Row n is method number n: a row out of place, added without its number or missing fails here.
constexpr bool rowsFollowMethodIds() {
  for (size_t index = 0; index < MethodTable.size(); ++index)
    if (MethodTable[index].id != static_cast<MethodId>(index)) return false;
  return true;
}
static_assert(rowsFollowMethodIds(), "MethodTable rows must follow MethodId, one row per method, in order");

// Number of the first entry whose English, then Russian name equals name unit for unit
// (case-sensitive, no trimming); -1 when none does or name is null.
long findMethod(const char16_t* name);

}  // namespace tavenor
