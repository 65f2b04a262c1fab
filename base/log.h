// The driver log's process-wide state: its switch, the lines held while the switch is not yet
// known, and the retention period of the daily files. The lines themselves are written through
// Env::log (base/env.h), into the Env's data folder with the Env's clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"

namespace tavenor {

class Env;

// How many days of daily files are kept besides today's.
constexpr int32_t DefaultLogRetentionDays = 30;
constexpr int32_t MinLogRetentionDays = 1;
constexpr int32_t MaxLogRetentionDays = 3650;

// One object per process (process()): every driver object of the process writes to one log, so
// the switch and the retention are the process's, not a driver's; the last setting wins.
//
// The switch is off when the library is loaded. A driver object switches it on when it is made.
//
// The hold. The platform makes a driver object and then hands it the values of its parameter
// page one call at a time (Address, CashName, LogEnabled): until the last of them has arrived
// nobody knows whether the log may be written, and a log switched off must leave no file. So a
// driver object made while no line is being written (the switch off, or another hold running)
// starts a hold: lines are kept in memory, in order with their own times, and nothing is created
// on disk. The first method that acts ends it (settle): the kept lines are written when the
// switch is on then, and dropped when it is off. A driver object made while lines are being
// written starts no hold: the day's file exists already. At most MaxHeldLines lines of at most
// MaxHeldUnits UTF-16 units in all are kept; the lines beyond are counted, and the count is
// written after the kept ones.
//
// Retention: the daily files older than the period are removed with the first line of each day
// (and with the next line after the period changed).
//
// Threads. Every call is safe from any thread: one lock guards the state and serialises the
// writing of lines, so lines never interleave. It is taken before the data folder's lock, never
// after.
//
// Failure. Nothing here throws or reports: a line that cannot be kept or written is lost.
class LogControl {
 public:
  static constexpr size_t MaxHeldLines = 500;
  static constexpr size_t MaxHeldUnits = 256 * 1024;

  // The one object of the process; never destroyed.
  static LogControl& process();

  // A driver object was made: the switch goes on, and a hold starts unless lines are being
  // written.
  void driverMade();
  // The log setting of a driver object. During a hold it only decides what settle() will do.
  void setSwitch(bool on);
  // The first method that acts: ends a hold, writing the kept lines through env when the switch
  // is on and dropping them when it is off. Nothing when no hold runs.
  void settle(Env& env);
  // For code that writes without a driver object (tools, tests, benchmarks): the switch as given,
  // at once; a running hold ends and its lines are dropped.
  void switchNow(bool on);

  // Values outside the range are clamped.
  void setRetentionDays(int32_t days);
  int32_t retentionDays();

  // Env::log: writes the line now, keeps it during a hold, or drops it while the switch is off.
  void write(Env& env, std::u16string_view text);

 private:
  struct HeldLine {
    LocalTime time;
    std::u16string text;
  };
  LogControl() = default;
  void writeLine(Env& env, const LocalTime& now, std::u16string_view text);  // under lock_
  void writeHeld(Env& env);                                                  // under lock_
  void dropHeld();                                                           // under lock_

  std::mutex lock_;
  bool on_ = false;
  bool holding_ = false;
  std::vector<HeldLine> held_;
  size_t heldUnits_ = 0;
  size_t heldDropped_ = 0;
  int32_t retentionDays_ = DefaultLogRetentionDays;
  // The day (days since 1970-01-01) whose first line last swept out old files (-1: not yet), and
  // the folder it swept: an Env of another data folder sweeps its own on its first line.
  int64_t lastSweepDay_ = -1;
  std::u16string lastSweepFolder_;
};

// Shorthands of LogControl::process() for code without a driver object.
inline void setLogSwitch(bool on) { LogControl::process().switchNow(on); }
inline void setLogRetentionDays(int32_t days) { LogControl::process().setRetentionDays(days); }
inline int32_t logRetentionDays() { return LogControl::process().retentionDays(); }

}  // namespace tavenor
