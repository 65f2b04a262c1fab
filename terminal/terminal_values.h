// What the driver accepts of the values a terminal sends: it may be broken or not a terminal at
// all, and what it sends ends up in the log, the journal and the platform's hands.
#pragma once

#include <cstddef>
#include <string>

namespace tavenor {

// The longest operation or transaction identifier taken from the terminal; a longer one is not
// believed (a real one is a few dozen characters at most).
constexpr size_t MaxIdentifierBytes = 128;
// Texts from the terminal (error texts, messages, card text, codes) are cut to this many bytes.
constexpr size_t MaxTerminalTextBytes = 256;

// text cut to at most limit bytes, never inside a UTF-8 sequence, "..." marking the cut.
std::string limitText(std::string text, size_t limit = MaxTerminalTextBytes);

}  // namespace tavenor
