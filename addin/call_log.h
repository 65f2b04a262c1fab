// The log lines of every method the platform calls, written in one place for all twenty methods
// so that every way out of every operation is covered: a failure always ends with the text the
// cashier was shown. A method that acts (its row says so) gets a line when it starts and an "Итог"
// line with its result, with its exchanges in between; a quick method gets one line with its
// inputs and result. The first method that acts writes the driver object's start line before its
// own. Parameters are named by their roles in the method's row.
// Any method that does more than read the driver or set one of its settings ends the log's hold
// first (PosDriver::settleLog): the lines of the calls before it are written then, or dropped when
// the platform switched the log off.
#pragma once

#include <string>

#include "addin/method_inputs.h"
#include "addin/method_table.h"
#include "addin_types.h"
#include "driver/pos_driver.h"

namespace tavenor {

class CallLog {
 public:
  // Writes the call line (with the inputs that matter: setting name and value, reference).
  CallLog(PosDriver& driver, const MethodEntry& entry, const MethodInputs& inputs);
  // Writes the result line from what the method wrote back.
  void finish(const tVariant& result, const tVariant* params);

 private:
  PosDriver& driver_;
  const MethodEntry& entry_;
  std::u16string inputs_;
};

}  // namespace tavenor
