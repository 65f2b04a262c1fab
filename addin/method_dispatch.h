// Which driver operation each of the twenty methods runs, and what it hands back. The inputs are
// read once, as the method's row says; outputs go to the positions the row gives their roles.
// The caller has already checked the method number and that the parameter array holds at least
// the method's parameter count.
#pragma once

#include "addin/method_table.h"
#include "addin_types.h"
#include "driver/pos_driver.h"
#include "memory_manager.h"

namespace tavenor {

void dispatchMethod(PosDriver& driver, IMemoryManager* memory, MethodId method, tVariant& result, tVariant* params);

}  // namespace tavenor
