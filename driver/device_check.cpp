// DeviceTest. (Named device_check.cpp because the build takes every *_test.cpp for a unit test.)
#include "base/text.h"
#include "driver/pos_driver.h"
#include "terminal/terminal_client.h"

namespace tavenor {

// The one connection method that reaches the terminal: it registers the cash desk on first use,
// so a cashier who runs it while setting up allows the registration on the terminal right then.
bool PosDriver::deviceTest(std::u16string& description, std::u16string& secondText) {
  clearError();
  description.clear();
  secondText.clear();
  if (trimSpaces(settings_.address).empty()) return fail(u"Не указан адрес терминала в настройках драйвера.");

  DeviceInfo info;
  std::u16string failure;
  if (!terminalClient().getDeviceInfo(info, failure)) return fail(failure);
  // A support person's first step after a crash or a lost answer: the test also settles what the
  // terminal did with operations whose outcome the driver did not learn.
  recovery_.resolve(terminalClient(), desk());
  description = u"Smart POS: серийный номер " + utf8ToWide(info.serialNum) + u", терминал " +
                utf8ToWide(info.terminalId) + u". Драйвер " + std::u16string(Version) + u".";
  return true;
}

}  // namespace tavenor
