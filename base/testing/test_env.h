// What unit tests need of the environment: a private data folder removed afterwards, and an Env
// of their own that forwards to the real machine except for the calls a test changes (a failed
// replace, a clock that moves only when the code sleeps). Nothing here is process-global.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/env.h"
#include "base/data_folder.h"
#include "base/data_layout.h"
#include "base/text.h"

#ifdef _WIN32
#include <windows.h>

#include "base/wide_text_windows.h"
#endif

namespace tavenor::testing_support {

inline void setEnvironment(const char* name, const std::u16string& value) {
#ifdef _WIN32
  SetEnvironmentVariableW(winText(utf8ToWide(name)), winText(value));
#else
  setenv(name, wideToUtf8(value).c_str(), 1);
#endif
}

inline void unsetEnvironment(const char* name) {
#ifdef _WIN32
  SetEnvironmentVariableW(winText(utf8ToWide(name)), nullptr);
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
  const std::filesystem::path& fsPath() const { return root_; }
  // The folder followed by a separator and the name.
  std::u16string join(std::u16string_view name) const { return path() + PathSeparator + std::u16string(name); }

 private:
  std::filesystem::path root_;
};

// The whole file as bytes; empty when it cannot be read.
inline std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the whole file, replacing it (plainly: a test sets up what the code will find).
inline void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Everything the driver log of env holds: every daily file, oldest first, so that a test that
// straddles midnight sees all its lines.
inline std::string logText(Env& env) {
  const std::u16string folder = DataLayout(env).logFolder();
  std::vector<std::u16string> names = env.listFiles(folder);
  std::sort(names.begin(), names.end());
  std::string all;
  for (const std::u16string& name : names) {
    std::string bytes;
    if (env.readWholeFile(folder + PathSeparator + name, bytes)) all += bytes;
  }
  return all;
}

// The real machine with a data folder of its own. Its switches change one call each:
//   fakeClock      tickMs, sleepMs, nowSeconds and localTimeNow read tick, now and local, and a
//                  sleep only moves tick, so long waits take no time;
//   failReplaces   every replace and record append fails as one blocked by the OS would, the file
//                  unchanged, with the status `failure` (by default one the driver names no reason
//                  for);
//   exchange       when set, answers every HTTP exchange in place of the network;
//   noTokenProtection  the machine offers no token protection: nothing can be sealed or opened.
class TestEnv : public EnvWrapper {
 public:
  TestEnv() : EnvWrapper(Env::Default()) {}

  std::u16string dataFolder() override { return folder.path(); }
  std::u16string dataFolderOrigin() override { return u"папка теста"; }

  Status updateFile(const std::u16string& path, const FileUpdate& update) override {
    return failReplaces ? failure : EnvWrapper::updateFile(path, update);
  }
  Status updateFileUnflushed(const std::u16string& path, const FileUpdate& update) override {
    return failReplaces ? failure : EnvWrapper::updateFileUnflushed(path, update);
  }
  Status appendRecord(const std::u16string& path, const std::string& bytes, bool flush) override {
    return failReplaces ? failure : EnvWrapper::appendRecord(path, bytes, flush);
  }

  HttpResult httpExchange(const HttpRequest& request) override {
    return exchange ? exchange(request) : EnvWrapper::httpExchange(request);
  }
  bool protectBytes(const std::string& plain, std::string& sealed) override {
    return !noTokenProtection && EnvWrapper::protectBytes(plain, sealed);
  }
  bool unprotectBytes(const std::string& sealed, std::string& plain) override {
    return !noTokenProtection && EnvWrapper::unprotectBytes(sealed, plain);
  }

  uint64_t tickMs() override { return fakeClock ? tick : EnvWrapper::tickMs(); }
  int64_t nowSeconds() override { return fakeClock ? now : EnvWrapper::nowSeconds(); }
  LocalTime localTimeNow() override { return fakeClock ? local : EnvWrapper::localTimeNow(); }
  void sleepMs(uint32_t milliseconds) override {
    if (!fakeClock) return EnvWrapper::sleepMs(milliseconds);
    tick += milliseconds;
  }

  std::string logText() { return testing_support::logText(*this); }
  // A file of the data folder by name.
  std::filesystem::path file(std::u16string_view name) const {
    return folder.fsPath() / std::filesystem::path(std::u16string(name));
  }

  TempFolder folder;
  bool failReplaces = false;
  Status failure{Status::Reason::Other, 0};
  std::function<HttpResult(const HttpRequest&)> exchange;
  bool noTokenProtection = false;
  bool fakeClock = false;
  uint64_t tick = 1000000;
  int64_t now = 1767225600;  // 2026-01-01 00:00:00 UTC
  LocalTime local{2026, 1, 1, 12, 0, 0, 0};
};

// The real machine, its data folder resolved for this object alone (as the add-in's own is once
// per process), from an environment and a machine-wide candidate the test names: a variable not
// in `variables` is unset, whatever the process's own environment holds. forget() makes it resolve
// again.
class ResolvingEnv : public EnvWrapper {
 public:
  ResolvingEnv() : EnvWrapper(Env::Default()) {}

  bool environmentVariable(const char16_t* name, std::u16string& value) override {
    const auto found = variables.find(name);
    if (found == variables.end()) return false;
    value = found->second;
    return true;
  }
  std::u16string machineDataFolder() override { return machine.empty() ? EnvWrapper::machineDataFolder() : machine; }
  std::u16string dataFolder() override {
    resolve();
    return folder_;
  }
  std::u16string dataFolderOrigin() override {
    resolve();
    return origin_;
  }
  void forget() { folder_.clear(); }

  std::map<std::u16string, std::u16string> variables;
  std::u16string machine;

 private:
  void resolve() {
    if (folder_.empty()) folder_ = resolveDataFolder(*this, origin_);
  }
  std::u16string folder_, origin_;
};

}  // namespace tavenor::testing_support
