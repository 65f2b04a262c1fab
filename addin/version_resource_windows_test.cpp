// The version resource of the built DLL and host program, read back the way Explorer reads it,
// must carry the version the add-in reports through GetVersion.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "base/wide_text_windows.h"
#include "driver/pos_driver.h"

namespace tavenor {
namespace {

// The build's file path as Windows sees it: under wine the Linux root is drive Z:.
std::u16string windowsPath(const char* built) {
  std::u16string path = utf8ToWide(built);
  if (!path.empty() && path[0] == u'/') path = u"Z:" + path;
  for (char16_t& unit : path)
    if (unit == u'/') unit = u'\\';
  return path;
}

struct VersionInfo {
  std::vector<char> block;
  VS_FIXEDFILEINFO* fixed = nullptr;

  explicit VersionInfo(const std::u16string& file) {
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(winText(file), &ignored);
    if (size == 0) return;
    block.resize(size);
    UINT length = 0;
    if (!GetFileVersionInfoW(winText(file), 0, size, block.data()) ||
        !VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
        length < sizeof(VS_FIXEDFILEINFO))
      fixed = nullptr;
  }

  // A string of the first (and only) language block; empty when absent.
  std::u16string text(const char16_t* name) const {
    const std::u16string query = u"\\StringFileInfo\\040904B0\\" + std::u16string(name);
    wchar_t* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(const_cast<char*>(block.data()), winText(query), reinterpret_cast<void**>(&value), &length) ||
        !value)
      return {};
    return fromWinText(value);
  }
};

// "1.2.3.4" as the four 16-bit parts of VS_FIXEDFILEINFO.
std::u16string fixedVersion(DWORD high, DWORD low) {
  std::string text = std::to_string(HIWORD(high)) + "." + std::to_string(LOWORD(high)) + "." +
                     std::to_string(HIWORD(low)) + "." + std::to_string(LOWORD(low));
  return utf8ToWide(text);
}

TEST(VersionResourceTest, DllAndHostCarryTheVersionTheAddinReports) {
  const std::u16string reported(PosDriver::Version);
  struct Case {
    const char* built;
    const char16_t* originalName;
    DWORD fileType;
  } cases[] = {
      {TAVENOR_BUILT_DLL, u"tavenor.dll", VFT_DLL},
      {TAVENOR_BUILT_HOST, u"tavenor-host.exe", VFT_APP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.built);
    VersionInfo info(windowsPath(c.built));
    ASSERT_NE(info.fixed, nullptr) << "no version resource";
    EXPECT_EQ(info.fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(info.fixed->dwFileType, c.fileType);
    EXPECT_EQ(fixedVersion(info.fixed->dwFileVersionMS, info.fixed->dwFileVersionLS), reported);
    EXPECT_EQ(fixedVersion(info.fixed->dwProductVersionMS, info.fixed->dwProductVersionLS), reported);
    EXPECT_EQ(info.text(u"FileVersion"), reported);
    EXPECT_EQ(info.text(u"ProductVersion"), reported);
    EXPECT_EQ(info.text(u"ProductName"), u"Tavenor");
    EXPECT_EQ(info.text(u"OriginalFilename"), c.originalName);
    EXPECT_FALSE(info.text(u"FileDescription").empty());
  }
}

}  // namespace
}  // namespace tavenor
