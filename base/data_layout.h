// The files the driver keeps in its data folder, by name: every name of the layout is written here
// and nowhere else. Where the folder is comes from the Env (Env::dataFolder()); what lies in it is
// the driver's own business, not the operating system's, so the names live beside the Env, not in
// it. Names derived from one of these by a suffix (".tmp", ".lock", ".damaged-<time>") are made by
// the code that writes them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace tavenor {

class Env;

class DataLayout {
 public:
  explicit DataLayout(std::u16string folder) : folder_(std::move(folder)) {}
  // The layout of env's data folder, as it stands now.
  explicit DataLayout(Env& env);

  const std::u16string& folder() const { return folder_; }

  std::u16string paymentsFile() const;                             // the payment journal
  std::u16string operationsLog() const;                            // the card operations, append-only
  std::u16string operationsFile() const;                           // its predecessor, read once to import it
  std::u16string sessionFile(uint32_t endpoint) const;             // one per terminal and cash name
  std::u16string tokenKeyFile() const;                             // the key that protects tokens (Linux)
  std::u16string instanceLock(const std::string& instance) const;  // held while a driver object lives
  std::u16string logFolder() const;                                // the daily logs

  // "session-XXXXXXXX.json", the name of a session file (without the folder).
  static bool isSessionFileName(const std::u16string& name);
  // "tavenor-YYYYMMDD.log", one per local day in logFolder().
  static std::u16string logFileName(const LocalTime& day);
  // The date of a daily log's name (year, month 1-12, day 1-31); false for any other name.
  static bool logFileDate(const std::u16string& name, LocalTime& date);

 private:
  std::u16string in(std::u16string_view name) const;

  std::u16string folder_;
};

}  // namespace tavenor
