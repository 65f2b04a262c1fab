// Windows passes the command line as UTF-16; the narrow argv would lose what the code page
// cannot hold.
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include "base/text.h"
#include "base/wide_text_windows.h"
#include "tools/host/command_line.h"

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return {argv, argv + argc};
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) {
    arguments.push_back(tavenor::wideToUtf8(tavenor::fromWinText(wide[i])));
  }
  LocalFree(wide);
  return arguments;
}

void prepareOutput(std::FILE* out) {
  _setmode(_fileno(out), _O_BINARY);  // no CR inserted before LF
  SetConsoleOutputCP(CP_UTF8);
}
