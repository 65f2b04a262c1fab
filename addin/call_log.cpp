#include "addin/call_log.h"

#include "addin/variant_values.h"
#include "base/env.h"
#include "base/text.h"
#include "driver/setting_table.h"

namespace tavenor {
namespace {

std::u16string quoted(std::u16string_view text) { return u"«" + std::u16string(text) + u"»"; }

// Methods that only read the driver or hand it a setting. Until another method comes, the
// platform may still be filling in the parameter page, and the log setting may still arrive.
bool onlyReadsOrSets(MethodId method) {
  switch (method) {
    case MethodId::GetInterfaceRevision:
    case MethodId::GetVersion:
    case MethodId::GetDescription:
    case MethodId::GetParameters:
    case MethodId::GetAdditionalActions:
    case MethodId::SetParameter:
    case MethodId::GetLastError:
      return true;
    default:
      return false;
  }
}

// How a parameter the method read shows in its call line; empty for one not shown. The amount is
// not: the operation logs it once it has checked it, as the whole tenge it sends.
std::u16string inputText(ParamRole role, const std::u16string& value) {
  switch (role) {
    case ParamRole::SettingName:
    case ParamRole::SettingValue:
      return quoted(value);
    case ParamRole::Reference:
      return u"ссылочный номер " + quoted(value);
    default:
      return {};
  }
}

// How a text the method handed back shows in its result line, as far as it says something to a
// reader; empty for one not shown.
std::u16string outputText(ParamRole role, const std::u16string& value) {
  switch (role) {
    case ParamRole::DeviceId:
    case ParamRole::ErrorText:
    case ParamRole::TestResult:
      return quoted(value);
    case ParamRole::Document:
      return u"документ из " + utf8ToWide(std::to_string(value.size())) + u" знаков";
    case ParamRole::Card:
      return u"карта " + quoted(value);
    case ParamRole::OperationId:
      return u"операция " + quoted(value);
    case ParamRole::Reference:
      return u"ссылочный номер " + quoted(value);
    case ParamRole::AuthorizationCode:
      return u"код авторизации " + quoted(value);
    default:
      return {};
  }
}

std::u16string inputsText(const MethodEntry& entry, const MethodInputs& inputs) {
  std::u16string text;
  for (size_t position = 0; position < static_cast<size_t>(entry.params.count); ++position) {
    const Param& param = entry.params[position];
    if (!param.read()) continue;
    // A secret setting's value is never written down.
    const std::u16string value = param.role == ParamRole::SettingValue
                                     ? loggedSettingValue(inputs.text(ParamRole::SettingName), inputs.text(param.role))
                                     : inputs.text(param.role);
    const std::u16string shown = inputText(param.role, value);
    if (!shown.empty()) text += (text.empty() ? u"(" : u", ") + shown;
  }
  return text.empty() ? text : text + u")";
}

std::u16string outputsText(const MethodEntry& entry, const tVariant* params) {
  std::u16string text;
  for (size_t position = 0; position < static_cast<size_t>(entry.params.count); ++position) {
    const Param& param = entry.params[position];
    if (!param.written()) continue;
    const std::u16string shown = outputText(param.role, variantToString(&params[position]));
    if (!shown.empty()) text += u", " + shown;
  }
  return text;
}

}  // namespace

CallLog::CallLog(PosDriver& driver, const MethodEntry& entry, const MethodInputs& inputs)
    : driver_(driver), entry_(entry), inputs_(inputsText(entry, inputs)) {
  if (!onlyReadsOrSets(entry.id)) driver_.settleLog();
  if (!entry.acts) return;  // quick methods get one line, written when they are done
  driver_.writeStartLine();
  driver_.env().log(u"Метод " + std::u16string(entry.englishName) + inputs_);
}

void CallLog::finish(const tVariant& result, const tVariant* params) {
  const std::u16string value = variantToString(&result);
  const std::u16string name(entry_.englishName);
  std::u16string line = entry_.acts ? u"Итог " + name + u": " + value : u"Метод " + name + inputs_ + u": " + value;
  if (value == u"false") {
    // What the cashier is shown, whichever path inside the operation gave up.
    line += u", " + quoted(driver_.lastError());
  } else {
    line += outputsText(entry_, params);
  }
  driver_.env().log(line);
}

}  // namespace tavenor
