// The address setting as host and port: whatever is entered, the port is a real port number, the
// host holds no path and no scheme the client already took, and a plain trailing port is read.
#include <cstdint>
#include <string>

#include "base/text.h"
#include "fuzz/check.h"
#include "fuzz/temp_data.h"
#include "terminal/terminal_client.h"

namespace {

bool allDigits(std::u16string_view text) {
  if (text.empty()) return false;
  for (char16_t c : text)
    if (c < u'0' || c > u'9') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavenor::fuzz::tempDataFolder();
  // Even sizes are read as UTF-16 units, so that any wide text can arrive; odd ones as UTF-8.
  std::u16string address;
  if (size % 2 == 0) {
    address.resize(size / 2);
    for (size_t k = 0; k < size / 2; ++k) address[k] = static_cast<char16_t>(data[2 * k] | data[2 * k + 1] << 8);
  } else {
    address = tavenor::utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
  }
  tavenor::DriverSettings settings;
  settings.address = address;
  settings.cashName = u"fuzz";
  const tavenor::TerminalClient client(tavenor::fuzz::fuzzEnv(), settings);

  FUZZ_CHECK(client.port() >= 1 && client.port() <= 65535);
  const std::u16string& host = client.host();
  FUZZ_CHECK(host.find(u'/') == std::u16string::npos);
  const std::u16string lower = tavenor::toLowerAscii(tavenor::trimSpaces(address));
  const bool schemed = lower.rfind(u"http://", 0) == 0 || lower.rfind(u"https://", 0) == 0;
  FUZZ_CHECK(client.schemeFixed() == schemed);
  if (schemed)
    FUZZ_CHECK(client.session().scheme == (lower[4] == u's' ? tavenor::Scheme::Https : tavenor::Scheme::Http));

  // "host:port" with nothing else after the last colon: that port, when it is one.
  const size_t colon = lower.rfind(u':');
  const std::u16string_view rest =
      colon == std::u16string::npos ? std::u16string_view() : std::u16string_view(lower).substr(colon + 1);
  const size_t hostStart = schemed ? (lower[4] == u's' ? 8 : 7) : 0;
  if (lower.find(u'/', hostStart) == std::u16string::npos && allDigits(rest) && rest.size() <= 5) {
    const uint32_t value = static_cast<uint32_t>(std::stoul(tavenor::wideToUtf8(rest)));
    FUZZ_CHECK(client.port() == (value >= 1 && value <= 65535 ? value : 8080u));
  }
  FUZZ_CHECK(!client.sessionFilePath().empty());
  return 0;
}
