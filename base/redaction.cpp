#include "base/redaction.h"

#include <algorithm>

namespace tavenor {
namespace {

constexpr size_t ShortestCard = 13;
constexpr size_t LongestCard = 19;
// Cards are written in groups of three to six digits (4-4-4-4, 4-6-5, 4-4-4-4-3); longer numbers
// joined by a dash, such as two random numbers in a folder's name, are no card.
constexpr size_t LongestCardGroup = 6;
constexpr size_t ShortestSecret = 4;  // shorter texts would match everywhere and hide nothing

template <typename Char>
bool isDigit(Char c) {
  return c >= Char('0') && c <= Char('9');
}

template <typename Char>
bool isGroupSeparator(Char c) {
  return c == Char(' ') || c == Char('-');
}

struct Group {
  size_t begin, end;
};

// Masks, within one run of digit groups, each stretch of whole groups that holds a card's number
// of digits: the longest from each group on, so that a card written next to other numbers
// ("4111 1111 1111 1111 2025") is still found.
template <typename Text>
void maskGroups(Text& text, const std::vector<Group>& groups) {
  using Char = typename Text::value_type;
  size_t first = 0;
  while (first < groups.size()) {
    size_t digits = 0;
    size_t last = first;
    while (last < groups.size() && digits + (groups[last].end - groups[last].begin) <= LongestCard) {
      const size_t size = groups[last].end - groups[last].begin;
      const size_t firstSize = groups[first].end - groups[first].begin;
      if (last > first && (size > LongestCardGroup || firstSize > LongestCardGroup)) break;
      digits += size;
      ++last;
    }
    if (digits < ShortestCard) {
      ++first;
      continue;
    }
    size_t seen = 0;
    for (size_t g = first; g < last; ++g)
      for (size_t at = groups[g].begin; at < groups[g].end; ++at, ++seen)
        if (seen >= 6 && seen < digits - 4) text[at] = Char('*');
    first = last;
  }
}

template <typename Text>
Text maskRuns(Text text) {
  size_t at = 0;
  std::vector<Group> groups;
  while (at < text.size()) {
    if (!isDigit(text[at])) {
      ++at;
      continue;
    }
    groups.clear();
    size_t begin = at;
    for (;;) {
      size_t end = begin;
      while (end < text.size() && isDigit(text[end])) ++end;
      groups.push_back({begin, end});
      at = end;
      // One blank or dash between two groups joins them; anything else ends the run.
      if (end + 1 < text.size() && isGroupSeparator(text[end]) && isDigit(text[end + 1])) {
        begin = end + 1;
        continue;
      }
      break;
    }
    maskGroups(text, groups);
  }
  return text;
}

template <typename Char>
Char lowerAscii(Char c) {
  return c >= Char('A') && c <= Char('Z') ? Char(c - 'A' + 'a') : c;
}

template <typename Text>
bool startsWithNoCase(const Text& text, size_t at, std::string_view name) {
  if (text.size() - at < name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i)
    if (lowerAscii(text[at + i]) != typename Text::value_type(name[i])) return false;
  return true;
}

// After "accesstoken" or "refreshtoken": an optional closing quote, blanks, '=' or ':', blanks and
// an optional opening quote, then the value up to the end of the field.
template <typename Text>
Text scrubTokenValues(Text text) {
  using Char = typename Text::value_type;
  static constexpr std::string_view Names[] = {"accesstoken", "refreshtoken"};
  for (size_t at = 0; at < text.size(); ++at) {
    size_t nameSize = 0;
    for (std::string_view name : Names)
      if (startsWithNoCase(text, at, name)) nameSize = name.size();
    if (nameSize == 0) continue;
    size_t value = at + nameSize;
    const bool member = value < text.size() && text[value] == Char('"');
    if (member) ++value;
    while (value < text.size() && text[value] == Char(' ')) ++value;
    if (value >= text.size() || (text[value] != Char('=') && text[value] != Char(':'))) continue;
    ++value;
    while (value < text.size() && text[value] == Char(' ')) ++value;
    const bool quoted = value < text.size() && text[value] == Char('"');
    if (member && !quoted) continue;  // a JSON member's flag or number ("accessToken":true) is no token
    if (quoted) ++value;
    size_t end = value;
    while (end < text.size() && text[end] != Char('"') && text[end] != Char('&') && text[end] != Char(' ') &&
           text[end] != Char(',') && text[end] != Char('\r') && text[end] != Char('\n') && text[end] != Char('}'))
      ++end;
    if (end == value) continue;
    text.replace(value, end - value, Text{Char('*'), Char('*'), Char('*')});
    at = value + 2;
  }
  return text;
}

}  // namespace

std::u16string maskCardNumbers(std::u16string_view text) { return maskRuns(std::u16string(text)); }

std::string maskCardNumbers(std::string_view bytes) { return maskRuns(std::string(bytes)); }

std::string maskCardText(const std::string& text) {
  size_t digits = 0;
  for (char c : text)
    if (c >= '0' && c <= '9') ++digits;
  if (digits <= 10) return text;
  std::string masked = text;
  size_t seen = 0;
  for (char& c : masked) {
    if (c < '0' || c > '9') continue;
    if (seen >= 6 && seen < digits - 4) c = '*';
    ++seen;
  }
  return masked;
}

std::string redactText(std::string_view text, const std::vector<std::string>& secrets) {
  std::string out(text);
  // Longest first, so that a token that holds a shorter one is hidden whole.
  std::vector<const std::string*> known;
  for (const std::string& secret : secrets)
    if (secret.size() >= ShortestSecret) known.push_back(&secret);
  std::sort(known.begin(), known.end(), [](const std::string* a, const std::string* b) { return a->size() > b->size(); });
  for (const std::string* secret : known)
    for (size_t at = out.find(*secret); at != std::string::npos; at = out.find(*secret, at + 3))
      out.replace(at, secret->size(), "***");
  return maskRuns(scrubTokenValues(std::move(out)));
}

std::u16string redactText(std::u16string_view text) { return maskRuns(scrubTokenValues(std::u16string(text))); }

}  // namespace tavenor
