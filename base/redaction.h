// Keeps full card numbers out of what the driver writes and what support receives: a run of 13
// to 19 digits (the lengths of a card number) keeps its first six and last four digits and the
// rest becomes '*'. Every such run is masked, card or not: a long identifier that is partly
// hidden costs support little, a card number written out in full is a breach.
#pragma once

#include <string>
#include <string_view>

namespace tavenor {

std::u16string maskCardNumbers(std::u16string_view text);
// The same over UTF-8 (digits are single bytes there).
std::string maskCardNumbers(std::string_view bytes);

// A field that holds one card number, as the terminal may send it with blanks or dashes between
// the groups (PCI DSS 3.3): at most the first six and the last four of its digits stay, every
// digit between them becomes '*'. Other characters stay; a text of ten digits or fewer is unchanged.
std::string maskCardText(const std::string& text);

}  // namespace tavenor
