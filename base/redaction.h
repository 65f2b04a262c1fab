// Keeps full card numbers and tokens out of every text that leaves the cash desk: the driver log,
// the support bundle and the doctor's report all pass through redactText, so that one rule
// decides what support may see.
//
// Card numbers: 13 to 19 digits (the lengths of a card number), unbroken or in groups of up to six
// digits joined by single blanks or dashes as people and terminals write them ("4111 1111 1111
// 1111", "4111-1111-1111-1111"), keep their first six and last four digits and the rest becomes '*'.
// Every such run is masked, card or not: a long identifier that is partly hidden costs support
// little, a card number written out in full is a breach.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavenor {

std::u16string maskCardNumbers(std::u16string_view text);
// The same over UTF-8 (digits are single bytes there).
std::string maskCardNumbers(std::string_view bytes);

// A field that holds one card number, as the terminal may send it with blanks or dashes between
// the groups (PCI DSS 3.3): at most the first six and the last four of its digits stay, every
// digit between them becomes '*'. Other characters stay; a text of ten digits or fewer is unchanged.
std::string maskCardText(const std::string& text);

// The text as it may leave the machine: every given secret (a token in any form it is known in,
// at least four bytes) replaced by "***"; the value after the names tokens travel under
// ("accesstoken", "refreshToken", in any case, as a header, a query or a JSON member) replaced by
// "***"; then card numbers masked as above.
std::string redactText(std::string_view text, const std::vector<std::string>& secrets = {});
std::u16string redactText(std::u16string_view text);

}  // namespace tavenor
