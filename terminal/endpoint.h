// How the address and cash-name settings are read: shared by the client, which connects with
// them, and by the driver, which tells the log what it made of them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavenor {

class Env;

constexpr uint32_t DefaultTerminalPort = 8080;

// How the terminal is reached. Unknown: neither the address names it nor has the terminal answered
// yet, so both are tried.
enum class Scheme { Unknown, Http, Https };

// "HTTP" or "HTTPS"; empty for Unknown, which each reader words its own way.
std::u16string_view schemeName(Scheme scheme);

struct TerminalAddress {
  std::u16string host;
  uint32_t port = DefaultTerminalPort;
  Scheme scheme = Scheme::Unknown;  // named by "http://" or "https://"
  std::u16string portText;   // what followed the last ':' (empty when none)
  bool portRefused = false;  // a port was given but is no number in 1-65535: DefaultTerminalPort is used
};

// The trimmed address setting split into scheme, host and port; anything from the first '/' after
// the host is ignored.
TerminalAddress parseTerminalAddress(std::u16string_view address);

// The cash name as the terminal sees it: the setting's letters A-Z a-z, digits, '-' and '_', at
// most 32 of them; empty when none is left (the client then names the computer instead).
std::string cashNameFromSetting(std::u16string_view setting);

// The name the terminal knows the cash desk by: cashNameFromSetting, or, when nothing is left of
// the setting, "PC-" and the computer's name (from env); at most 32 bytes. Asks anew every time.
std::string cashNameOnTerminal(Env& env, std::u16string_view setting);

}  // namespace tavenor
