// The cashier's words for why the driver could not write a file of its data folder: the reason
// the operating system gave, and what to do about it. The texts that refuse an operation because
// of a file put these into their own sentences; for a reason that has no words here they keep
// their general advice.
#pragma once

#include <string>

#include "base/status.h"

namespace tavenor {

struct StorageAdvice {
  std::u16string reason;  // "на диске нет места"; empty: no words for this reason
  std::u16string action;  // "Освободите место на диске", to be followed by " и повторите"
};

// No space, no right to write (or a read-only disk), a file another process holds; empty for any
// other failure and for success.
StorageAdvice storageAdvice(const Status& status);

}  // namespace tavenor
