// The log lines of every method the platform calls, written in one place for all twenty methods
// so that every way out of every operation is covered: a failure always ends with the text the
// cashier was shown. A method that acts (Connect, DeviceTest, the card operations, emergency
// cancel, Settlement) gets a line when it starts and an "Итог" line with its result, with its
// exchanges in between; a quick method gets one line with its inputs and result. The first method
// that acts writes the driver object's start line before its own. Any method that does more than
// read the driver or set one of its settings ends the log's hold first (PosDriver::settleLog): the
// lines of the calls before it are written then, or dropped when the platform switched the log
// off.
#pragma once

#include <string>

#include "addin/method_table.h"
#include "addin_types.h"
#include "driver/pos_driver.h"

namespace tavenor {

class CallLog {
 public:
  // Writes the call line (with the inputs that matter: setting name and value, amount, reference).
  CallLog(PosDriver& driver, MethodId method, const tVariant* params);
  // Writes the result line from what the method wrote back.
  void finish(const tVariant& result, const tVariant* params);

 private:
  PosDriver& driver_;
  MethodId method_;
  std::u16string inputs_;
};

}  // namespace tavenor
