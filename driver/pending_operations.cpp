// The operations that talk to the terminal. They are not built yet: each refuses with a plain
// internal text so that the platform sees a failure, never a fake success.
#include "driver/pos_driver.h"

namespace tavenor {

namespace {
constexpr std::u16string_view NotBuilt = u"Операция ещё не реализована в этой сборке драйвера.";
}

bool PosDriver::deviceTest(std::u16string& description, std::u16string& secondText) {
  clearError();
  description.clear();
  secondText.clear();
  return fail(NotBuilt);
}

bool PosDriver::payByCard(double, PaymentOutputs&) {
  clearError();
  return fail(NotBuilt);
}

bool PosDriver::refundOrCancel(double, std::u16string_view, PaymentOutputs&) {
  clearError();
  return fail(NotBuilt);
}

bool PosDriver::emergencyCancel() {
  clearError();
  return fail(NotBuilt);
}

}  // namespace tavenor
