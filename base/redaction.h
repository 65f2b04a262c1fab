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

}  // namespace tavenor
