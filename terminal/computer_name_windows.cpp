#include <windows.h>

#include "terminal/computer_name.h"

namespace tavenor {

std::u16string computerName() {
  wchar_t name[16] = {};
  DWORD size = 16;
  if (!GetComputerNameW(name, &size)) return std::u16string();
  return std::u16string(reinterpret_cast<const char16_t*>(name), size);
}

}  // namespace tavenor
