// A private data folder for the targets that read files: created once per process (in memory
// where the system offers it, since some targets write and flush a file per input), named to the
// driver through TAVENOR_DATA, and removed again when the process ends normally.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/files.h"

namespace tavenor::fuzz {

inline const std::string& tempDataFolder() {
  static const std::string folder = [] {
    std::string pattern = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    pattern += "/tavenor-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    if (made == nullptr) std::abort();
    setenv("TAVENOR_DATA", made, 1);
    DataDirectory::resetForTest();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(std::getenv("TAVENOR_DATA"), ignored);
    });
    return std::string(made);
  }();
  return folder;
}

}  // namespace tavenor::fuzz
