#include "base/text.h"
#include "driver/pos_driver.h"

namespace tavenor {

// Connect only checks the settings: an unreachable terminal shows up in DeviceTest or in the
// first card operation, not here.
bool PosDriver::connect(std::u16string& deviceId) {
  clearError();
  deviceId.clear();
  if (trimSpaces(settings_.address).empty()) return fail(u"Не указан адрес терминала в настройках драйвера.");
  deviceId.assign(DeviceId);
  return true;
}

}  // namespace tavenor
