// Lower-case hex of a byte buffer (key digests). The HTTP transport still defines its own copy;
// until that copy goes, this one sits alone in its object file, which a static link takes only
// when nothing linked before it defines the function. Nothing else in base calls this form.
#include <string_view>

#include "base/text.h"

namespace tavenor {

std::string lowerHex(const unsigned char* bytes, size_t size) {
  return lowerHex(std::string_view(reinterpret_cast<const char*>(bytes), size));
}

}  // namespace tavenor
