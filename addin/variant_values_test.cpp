/*
 * Checks how variants turn into text and numbers, with tables of cases that are converted and
 * compared one by one. Many of the variants point into local strings or other variants, so those
 * must stay alive until the comparisons are done. Some kinds that a conversion does not read are
 * listed too, with the empty text or 0 they give, so making a conversion accept one of them shows
 * up here as a failure.
 */
#include "addin/variant_values.h"

#include "base/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace tavenor {
namespace {

// Builds a variant with everything zero but the type, then lets fill set the value. The null PWSTR
// case relies on this: it sets only a length, and the pointer stays null.
tVariant make(uint16_t type, const std::function<void(tVariant&)>& fill = nullptr) {
  tVariant value;
  clearVariant(&value);
  value.vt = type;
  if (fill) fill(value);
  return value;
}

TEST(VariantValuesTest, TextOfEveryKindTheDispatcherReads) {
  std::u16string wide = u"Касса";
  // In UTF-8 the five Cyrillic letters take two bytes each, so the strLen of 10 used below stops
  // before " 1".
  std::string bytes = "Касса 1";
  const tVariant target = make(VTYPE_I4, [](tVariant& v) { v.lVal = 5; });
  struct Case {
    const char* label;
    tVariant value;
    std::u16string expected;
  } cases[] = {
      {"I2", make(VTYPE_I2, [](tVariant& v) { v.shortVal = -12; }), u"-12"},
      {"I4", make(VTYPE_I4, [](tVariant& v) { v.lVal = 2005; }), u"2005"},
      {"I8", make(VTYPE_I8, [](tVariant& v) { v.llVal = -9000000000LL; }), u"-9000000000"},
      {"R8", make(VTYPE_R8, [](tVariant& v) { v.dblVal = 5; }), u"5.000000"},
      {"R4", make(VTYPE_R4, [](tVariant& v) { v.fltVal = 0.5f; }), u"0.500000"},
      {"PSTR",
       make(VTYPE_PSTR,
            [&](tVariant& v) {
              v.pstrVal = bytes.data();
              v.strLen = 10;
            }),
       u"Касса"},
      {"BOOL", make(VTYPE_BOOL, [](tVariant& v) { v.bVal = true; }), u"true"},
      {"PWSTR",
       make(VTYPE_PWSTR,
            [&](tVariant& v) {
              v.pwstrVal = wide.data();
              // Three of the five units: the length, not the terminator, ends the text.
              v.wstrLen = 3;
            }),
       u"Кас"},
      {"null PWSTR", make(VTYPE_PWSTR, [](tVariant& v) { v.wstrLen = 4; }), u""},
      {"INT", make(VTYPE_INT, [](tVariant& v) { v.intVal = 5; }), u""},
      {"UI4", make(VTYPE_UI4, [](tVariant& v) { v.ulVal = 5; }), u""},
      {"DATE", make(VTYPE_DATE, [](tVariant& v) { v.date = 45000; }), u""},
      {"reference", make(VTYPE_BYREF | VTYPE_I4, [&](tVariant& v) { v.pvarVal = const_cast<tVariant*>(&target); }),
       u"5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(variantToString(&c.value), c.expected) << c.label;
  }
  EXPECT_EQ(variantToString(nullptr), u"");
}

TEST(VariantValuesTest, NumberOfEveryKindTheDispatcherReads) {
  // Reading stops at the first unit that cannot continue a number: the comma in "1500,5" leaves
  // 1500, the x after "  12.5" leaves 12.5.
  std::u16string comma = u"1500,5", blanks = u"  12.5x", empty, word = u"abc";
  std::string bytes = "7";
  const tVariant target = make(VTYPE_R8, [](tVariant& v) { v.dblVal = 2.5; });
  // Refers to target and is itself referred to by the last case, which makes a chain of two steps
  // to 2.5.
  const tVariant reference =
      make(VTYPE_BYREF | VTYPE_R8, [&](tVariant& v) { v.pvarVal = const_cast<tVariant*>(&target); });
  struct Case {
    const char* label;
    tVariant value;
    double expected;
  } cases[] = {
      {"I2", make(VTYPE_I2, [](tVariant& v) { v.shortVal = -3; }), -3},
      {"INT", make(VTYPE_INT, [](tVariant& v) { v.intVal = -7; }), -7},
      {"I8", make(VTYPE_I8, [](tVariant& v) { v.llVal = 1500; }), 1500},
      {"UI1", make(VTYPE_UI1, [](tVariant& v) { v.ui8Val = 200; }), 200},
      {"UINT", make(VTYPE_UINT, [](tVariant& v) { v.uintVal = 4000000000u; }), 4000000000.0},
      {"UI8", make(VTYPE_UI8, [](tVariant& v) { v.ullVal = 1ULL << 40; }), 1099511627776.0},
      {"R4", make(VTYPE_R4, [](tVariant& v) { v.fltVal = 1.5f; }), 1.5},
      {"BOOL", make(VTYPE_BOOL, [](tVariant& v) { v.bVal = true; }), 1},
      {"text with comma",
       make(VTYPE_PWSTR,
            [&](tVariant& v) {
              v.pwstrVal = comma.data();
              v.wstrLen = 6;
            }),
       1500},
      {"text with blanks",
       make(VTYPE_PWSTR,
            [&](tVariant& v) {
              v.pwstrVal = blanks.data();
              v.wstrLen = 7;
            }),
       12.5},
      {"empty text", make(VTYPE_PWSTR, [&](tVariant& v) { v.pwstrVal = empty.data(); }), 0},
      {"word",
       make(VTYPE_PWSTR,
            [&](tVariant& v) {
              v.pwstrVal = word.data();
              v.wstrLen = 3;
            }),
       0},
      {"PSTR",
       make(VTYPE_PSTR,
            [&](tVariant& v) {
              // A decimal digit, yet 0 is expected: variantToNumber parses only wide text.
              v.pstrVal = bytes.data();
              v.strLen = 1;
            }),
       0},
      {"reference", reference, 2.5},
      {"reference to reference",
       make(VTYPE_BYREF | VTYPE_R8, [&](tVariant& v) { v.pvarVal = const_cast<tVariant*>(&reference); }), 2.5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(variantToNumber(&c.value), c.expected) << c.label;
  }
  EXPECT_EQ(variantToNumber(nullptr), 0);
}

// An amount typed as text is a decimal number: the lenient forms of C's strtod (hexadecimal,
// infinity, nan) would pay an amount nobody meant.
TEST(VariantValuesTest, TextAmountsAreDecimalOnly) {
  const struct {
    std::u16string text;
    // The value of the longest decimal prefix: " -0x10" stops at the x and gives -0, which
    // compares equal to 0, and "1e" keeps the 1 because its exponent has no digits.
    double expected;
  } cases[] = {
      {u"0x10", 0},    {u"0X1p4", 0},    {u" -0x10", 0},  {u"inf", 0},
      {u"nan", 0},     {u"infinity", 0}, {u"1500", 1500}, {u"+1500.25", 1500.25},
      {u".5", 0.5},    {u"5.", 5},       {u"1e3", 1000},  {u"1e", 1},
      {u"2E+2x", 200}, {u"\t7", 7},      {u".", 0},       {u"-", 0},
  };
  for (const auto& c : cases) {
    // pwstrVal needs a pointer that is not const, so the text is copied from the const table; the
    // copy must stay alive until the conversion is done.
    std::u16string text = c.text;
    tVariant value{};
    value.vt = VTYPE_PWSTR;
    value.pwstrVal = reinterpret_cast<WCHAR_T*>(text.data());
    value.wstrLen = static_cast<uint32_t>(text.size());
    EXPECT_EQ(variantToNumber(&value), c.expected) << wideToUtf8(c.text);
  }
}

}  // namespace
}  // namespace tavenor
