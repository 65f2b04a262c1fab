// The locale-independent number reader against the C library's own strtod, which in this
// process runs in the "C" locale: every input must give the same length read and the same value
// (any NaN counts as the same). The input is split at its first zero byte, since strtod stops
// there anyway.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "base/text.h"
#include "fuzz/check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  const std::string text(bytes, strnlen(bytes, size));
  double ours = 0;
  const size_t used = tavenor::parseCNumber(text, ours);
  char* stop = nullptr;
  const double theirs = std::strtod(text.c_str(), &stop);
  const size_t theirsUsed = size_t(stop - text.c_str());
  FUZZ_CHECK(used == theirsUsed);
  if (std::isnan(theirs)) {
    FUZZ_CHECK(std::isnan(ours));
  } else {
    FUZZ_CHECK(std::memcmp(&ours, &theirs, sizeof ours) == 0);  // -0 differs from 0 here
  }
  return 0;
}
