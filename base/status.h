// What a storage call of the Env came to. A failure keeps the operating system's reason, so that
// the text a cashier reads can name it (a full disk, no right to write, a file another process
// holds) instead of guessing, and the OS's own number (errno, or GetLastError on Windows) for
// support.
//
// A Status reads as true when the call succeeded, so a call site says `if (!env.writeFile(...))`
// as it did when these calls returned bool; where a bool is stored or returned, ok() says it.
#pragma once

#include <cstdint>

namespace tavenor {

class Status {
 public:
  enum class Reason : uint8_t {
    Ok,
    NotFound,  // the file, or a folder on its path, does not exist (or is another user's: absent)
    NoSpace,   // the disk, or the user's share of it, is full
    NoRights,  // the user may not write there, or the disk is read-only
    InUse,     // another process holds the file, or the lock was not had in time
    Other,     // anything else; osError() says what
  };

  Status() = default;  // success
  Status(Reason reason, int32_t osError) : reason_(reason), osError_(osError) {}

  // The reason of an OS error number, as the OS file maps it (env_posix.cpp: errno;
  // env_windows.cpp: GetLastError). 0 is a failure without a number: Other.
  static Status fromOsError(int32_t error);

  bool ok() const { return reason_ == Reason::Ok; }
  explicit operator bool() const { return ok(); }
  Reason reason() const { return reason_; }
  // The OS's number; 0 when the failure had none (a lock waited for in vain, a refused file).
  int32_t osError() const { return osError_; }

 private:
  Reason reason_ = Reason::Ok;
  int32_t osError_ = 0;
};

}  // namespace tavenor
