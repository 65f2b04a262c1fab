/*
 * Converts the NetBIOS name Windows reports, using the length GetComputerNameW writes back into
 * size.
 */
#include <windows.h>

#include "base/wide_text_windows.h"
#include "terminal/computer_name.h"

namespace tavenor {

std::u16string computerName() {
  wchar_t name[16] = {};
  DWORD size = 16;
  if (!GetComputerNameW(name, &size)) return std::u16string();
  return fromWinText(name, size);
}

}  // namespace tavenor
