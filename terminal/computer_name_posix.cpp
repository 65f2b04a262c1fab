#include <unistd.h>

#include "base/text.h"
#include "terminal/computer_name.h"

namespace tavenor {

std::u16string computerName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return std::u16string();
  std::string text(name);
  // The short form a Windows computer name has, so that both systems give similar cash names.
  if (text.size() > 15) text.resize(15);
  return utf8ToWide(text);
}

}  // namespace tavenor
