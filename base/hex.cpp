// Lower-case hex of a byte buffer, in its own object file: the text helpers never call it, so a
// binary links this file only when something outside them does.
#include <string_view>

#include "base/text.h"

namespace tavenor {

std::string lowerHex(const unsigned char* bytes, size_t size) {
  return lowerHex(std::string_view(reinterpret_cast<const char*>(bytes), size));
}

}  // namespace tavenor
