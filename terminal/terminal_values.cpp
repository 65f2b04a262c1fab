#include "terminal/terminal_values.h"

namespace tavenor {

std::string limitText(std::string text, size_t limit) {
  if (text.size() <= limit) return text;
  const size_t room = limit >= 3 ? limit - 3 : 0;
  size_t cut = room;
  // Back to the start of a sequence: continuation bytes are 10xxxxxx.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  text += "...";
  return text;
}

}  // namespace tavenor
