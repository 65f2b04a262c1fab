#include "addin/guarded_call.h"

#include <cstdio>
#include <exception>
#include <new>

#include "addin/fault_guard.h"
#include "addin/variant_values.h"
#include "base/env.h"
#include "base/text.h"

namespace tavenor {

namespace {

// The platform shows at most this much of the message.
constexpr size_t MessageLimit = 160;

struct ExceptionLayer {
  void (*body)(void*);
  void* context;
  // What was caught; empty when the body ran to its end.
  std::u16string_view caught;
};

// The inner protection: exceptions, most specific first. Only fixed texts are recorded: an
// exception's own message may carry anything, and the log must not.
void runCatchingExceptions(void* raw) {
  ExceptionLayer& layer = *static_cast<ExceptionLayer*>(raw);
  try {
    layer.body(layer.context);
  } catch (const std::bad_alloc&) {
    layer.caught = u"не хватило памяти";
  } catch (const std::exception&) {
    layer.caught = u"std::exception";
  } catch (...) {
    layer.caught = u"неизвестное исключение";
  }
}

std::u16string limited(std::u16string text) {
  if (text.size() > MessageLimit) text.resize(MessageLimit);
  return text;
}

void recordFailure(PosDriver& driver, const std::u16string& message, std::u16string_view detail) {
  std::u16string line = message;
  if (!detail.empty()) {
    line += u' ';
    line += detail;
  }
  driver.env().log(line);
  driver.fail(message + u" Подробности в журнале драйвера.");
}

}  // namespace

std::u16string exceptionMessage(std::u16string_view methodName) {
  std::u16string text = u"Внутренняя ошибка драйвера (исключение, метод ";
  text += methodName;
  text += u").";
  return limited(std::move(text));
}

std::u16string faultMessage(uint32_t faultCode, std::u16string_view methodName) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(faultCode));
  std::u16string text = u"Внутренняя ошибка драйвера (аппаратный сбой ";
  text += utf8ToWide(code);
  text += u", метод ";
  text += methodName;
  text += u").";
  return limited(std::move(text));
}

bool guardedCall(PosDriver& driver, std::u16string_view methodName, tVariant* result, void (*body)(void*),
                 void* context) {
  ExceptionLayer layer{body, context, {}};
  uint32_t faultCode = 0;
  const bool ranToEnd = runFaultGuarded(runCatchingExceptions, &layer, faultCode);
  if (ranToEnd && layer.caught.empty()) return true;
  try {
    if (!ranToEnd) {
      recordFailure(driver, faultMessage(faultCode, methodName), {});
    } else {
      recordFailure(driver, exceptionMessage(methodName), layer.caught);
    }
  } catch (...) {
    // Out of memory while reporting: the false result below still tells the platform.
  }
  if (result != nullptr) putBool(result, false);
  return true;
}

}  // namespace tavenor
