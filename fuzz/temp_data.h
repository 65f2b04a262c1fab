// A private data folder for the targets that read files: created once per process (in memory
// where the system offers it, since some targets write and flush a file per input), the data
// folder of fuzzEnv(), and removed again when the process ends normally.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/env.h"
#include "base/text.h"

namespace tavenor::fuzz {

inline const std::string& tempDataFolder() {
  static const std::string folder = [] {
    std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    pattern += "/tavenor-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    if (made == nullptr) std::abort();
    static std::string removed;
    removed = made;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removed, ignored);
    });
    return std::string(made);
  }();
  return folder;
}

// The real machine with the folder above as its data folder, and no network.
class FuzzEnv : public EnvWrapper {
 public:
  FuzzEnv() : EnvWrapper(Env::Default()) {}
  std::u16string dataFolder() override { return utf8ToWide(tempDataFolder()); }
  HttpResult httpExchange(const HttpRequest&) override { std::abort(); }  // no target sends anything
};

inline Env& fuzzEnv() {
  static FuzzEnv env;
  return env;
}

}  // namespace tavenor::fuzz
