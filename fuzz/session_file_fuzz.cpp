// The session file from arbitrary bytes: a client built over whatever its file holds comes up
// without failing, keeps the scheme its address fixed, loads no value that could split the
// request's headers, and writes nothing while being built.
#include <cstdint>
#include <string>

#include "base/env.h"
#include "fuzz/check.h"
#include "fuzz/temp_data.h"
#include "terminal/terminal_client.h"

namespace {

tavenor::DriverSettings settingsFor(const char16_t* address) {
  tavenor::DriverSettings settings;
  settings.address = address;
  settings.cashName = u"fuzz";
  return settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tavenor::fuzz::tempDataFolder();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  // The same endpoint with and without the scheme given, so both ways of taking it are read.
  for (const char16_t* address : {u"127.0.0.1:8080", u"https://127.0.0.1:8080"}) {
    const tavenor::DriverSettings settings = settingsFor(address);
    const std::u16string path = tavenor::TerminalClient(tavenor::fuzz::fuzzEnv(), settings).sessionFilePath();
    FUZZ_CHECK(tavenor::fuzz::fuzzEnv().writeFile(path, bytes));
    const tavenor::TerminalClient client(tavenor::fuzz::fuzzEnv(), settings);
    if (client.schemeFixed()) FUZZ_CHECK(client.session().scheme == tavenor::Scheme::Https);
    // Whatever the file holds, nothing loaded can split the headers it is sent in.
    FUZZ_CHECK(tavenor::isHeaderSafe(client.session().access));
    FUZZ_CHECK(tavenor::isHeaderSafe(client.session().refresh));
    FUZZ_CHECK(tavenor::isHeaderSafe(client.session().terminalId));
    std::string after;
    FUZZ_CHECK(tavenor::fuzz::fuzzEnv().readWholeFile(path, after) && after == bytes);
  }
  return 0;
}
