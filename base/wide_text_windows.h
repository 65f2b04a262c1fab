// The Windows API edge of wide text: wchar_t is 16-bit there, the same units as char16_t, so a
// text crosses without conversion. Only Windows files include this; portable code never sees
// wchar_t.
#pragma once

#ifndef _WIN32
#error "wide_text_windows.h is for the Windows build only"
#endif

#include <string>
#include <string_view>

namespace tavenor {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t is UTF-16 on Windows");

// A zero-terminated wide pointer to the text's units, valid while text lives unchanged.
inline const wchar_t* winText(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }
// A Windows text back as UTF-16: the first size units, or up to the terminating zero.
inline std::u16string fromWinText(const wchar_t* text, size_t size) {
  return std::u16string(reinterpret_cast<const char16_t*>(text), size);
}
inline std::u16string fromWinText(const wchar_t* text) {
  return text ? fromWinText(text, std::wstring_view(text).size()) : std::u16string();
}

}  // namespace tavenor
