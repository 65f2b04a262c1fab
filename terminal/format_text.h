// printf-style formatting into wide text, with the wide-character conventions of the driver's
// messages: %s takes wide text (UTF-16), %S takes byte text (UTF-8, decoded as UTF-8), %d %i %u
// %x %X %c take integers, with the usual flags (- 0 + space #), width, precision and length
// modifiers (h hh l ll I32 I64 z j t). The arguments are type-checked at compile time: every
// argument is an integer, byte text or wide text, so a wrong placeholder can mis-render a value
// but never read memory that is not there. A missing argument renders as nothing, extra ones are
// ignored. The result holds at most MaxFormattedChars UTF-16 units; longer output is cut there
// (never between the two halves of a surrogate pair). Independent of the process locale;
// thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace tavenor {

constexpr size_t MaxFormattedChars = 1023;

// One argument of formatText. Holds a view of the caller's text: valid for the call only.
class FormatArg {
 public:
  enum Kind { Signed, Unsigned, Wide, Narrow };

  template <typename T, typename std::enable_if<std::is_integral<T>::value, int>::type = 0>
  FormatArg(T value)
      : kind(std::is_signed<T>::value ? Signed : Unsigned),
        number(static_cast<uint64_t>(
            static_cast<typename std::conditional<std::is_signed<T>::value, int64_t, uint64_t>::type>(value))) {}
  FormatArg(std::string_view text) : kind(Narrow), narrow(text) {}
  FormatArg(const std::string& text) : kind(Narrow), narrow(text) {}
  FormatArg(const char* text) : kind(Narrow), narrow(text ? text : "") {}
  FormatArg(std::u16string_view text) : kind(Wide), wide(text) {}
  FormatArg(const std::u16string& text) : kind(Wide), wide(text) {}
  FormatArg(const char16_t* text) : kind(Wide), wide(text ? text : u"") {}

  Kind kind;
  uint64_t number = 0;  // two's complement bits of a Signed value
  std::string_view narrow;
  std::u16string_view wide;
};

std::u16string formatTextList(std::u16string_view format, const FormatArg* args, size_t count);

template <typename... Args>
std::u16string formatText(std::u16string_view format, const Args&... args) {
  const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
  return formatTextList(format, list, sizeof...(Args));
}

}  // namespace tavenor
