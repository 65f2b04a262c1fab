/*
 * Finds the program's folder from its module path, converted to UTF-8, and names the add-in
 * library.
 */
#include <windows.h>

#include "base/text.h"
#include "base/wide_text_windows.h"
#include "tools/host/self_path.h"

std::string executableFolder() {
  wchar_t buffer[32768];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, 32768);
  // A length equal to the buffer size means a truncated path, treated as unknown.
  if (length == 0 || length >= 32768) return std::string();
  const std::u16string path = tavenor::fromWinText(buffer, length);
  const size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? std::string() : tavenor::wideToUtf8(path.substr(0, slash));
}

const char* addinFileName() { return "tavenor.dll"; }
