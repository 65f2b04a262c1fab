#include "addin/call_log.h"

#include "addin/variant_values.h"
#include "base/env.h"
#include "base/text.h"
#include "driver/setting_table.h"

namespace tavenor {
namespace {

bool acts(MethodId method) {
  switch (method) {
    case MethodId::Connect:
    case MethodId::DeviceTest:
    case MethodId::PayByCard:
    case MethodId::RefundByCard:
    case MethodId::CancelByCard:
    case MethodId::EmergencyCancel:
    case MethodId::Settlement:
      return true;
    default:
      return false;
  }
}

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

std::u16string quoted(std::u16string_view text) { return u"«" + std::u16string(text) + u"»"; }

std::u16string inputs(MethodId method, const tVariant* params) {
  switch (method) {
    case MethodId::SetParameter: {
      const std::u16string name = variantToString(&params[0]);
      return u"(" + quoted(name) + u", " + quoted(loggedSettingValue(name, variantToString(&params[1]))) + u")";
    }
    case MethodId::PayByCard:
      return u"(сумма " + quoted(variantToString(&params[2])) + u")";
    case MethodId::RefundByCard:
    case MethodId::CancelByCard:
      return u"(сумма " + quoted(variantToString(&params[2])) + u", ссылочный номер " +
             quoted(variantToString(&params[4])) + u")";
    default:
      return {};
  }
}

// The texts a successful method handed back, as far as they say something to a reader.
std::u16string outputs(MethodId method, const tVariant* params) {
  switch (method) {
    case MethodId::Connect:
    case MethodId::GetLastError:
      return u", " + quoted(variantToString(&params[0]));
    case MethodId::DeviceTest:
      return u", " + quoted(variantToString(&params[0]));
    case MethodId::GetDescription:
    case MethodId::GetParameters:
      return u", документ из " + utf8ToWide(std::to_string(variantToString(&params[0]).size())) + u" знаков";
    case MethodId::PayByCard:
    case MethodId::RefundByCard:
    case MethodId::CancelByCard:
      return u", карта " + quoted(variantToString(&params[1])) + u", операция " + quoted(variantToString(&params[3])) +
             u", ссылочный номер " + quoted(variantToString(&params[4])) + u", код авторизации " +
             quoted(variantToString(&params[5]));
    default:
      return {};
  }
}

}  // namespace

CallLog::CallLog(PosDriver& driver, MethodId method, const tVariant* params)
    : driver_(driver), method_(method), inputs_(inputs(method, params)) {
  if (!onlyReadsOrSets(method)) driver_.settleLog();
  if (!acts(method)) return;  // quick methods get one line, written when they are done
  driver_.writeStartLine();
  driver_.env().log(u"Метод " + std::u16string(MethodTable[size_t(method)].englishName) + inputs_);
}

void CallLog::finish(const tVariant& result, const tVariant* params) {
  const std::u16string value = variantToString(&result);
  const std::u16string name(MethodTable[size_t(method_)].englishName);
  std::u16string line = acts(method_) ? u"Итог " + name + u": " + value : u"Метод " + name + inputs_ + u": " + value;
  if (value == u"false") {
    // What the cashier is shown, whichever path inside the operation gave up.
    line += u", " + quoted(driver_.lastError());
  } else {
    line += outputs(method_, params);
  }
  driver_.env().log(line);
}

}  // namespace tavenor
