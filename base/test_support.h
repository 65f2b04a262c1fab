// Helpers for unit tests that touch the environment and the file system: a private folder that
// is removed afterwards, and environment changes that reach the OS layer on every OS.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "base/files.h"
#include "base/text.h"

#ifdef _WIN32
#include <windows.h>

#include "base/wide_text_windows.h"
#endif

namespace tavenor::testing_support {

inline void setEnvironment(const char* name, const std::u16string& value) {
#ifdef _WIN32
  const std::u16string key = utf8ToWide(name);
  SetEnvironmentVariableW(winText(key), winText(value));
#else
  setenv(name, wideToUtf8(value).c_str(), 1);
#endif
}

inline void unsetEnvironment(const char* name) {
#ifdef _WIN32
  const std::u16string key = utf8ToWide(name);
  SetEnvironmentVariableW(winText(key), nullptr);
#else
  unsetenv(name);
#endif
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    std::random_device random;
    const auto name = "tavenor-test-" + std::to_string(random()) + "-" + std::to_string(random());
    root_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(root_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  std::u16string path() const { return root_.u16string(); }
  // The folder followed by a separator and the name.
  std::u16string join(std::u16string_view name) const { return path() + PathSeparator + std::u16string(name); }

 private:
  std::filesystem::path root_;
};

}  // namespace tavenor::testing_support
