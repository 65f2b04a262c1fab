/*
 * Both lock users run the same loop: one non-blocking acquire per pass, a LockRetryMs sleep after
 * Busy, and an end on Done, Failed or a passed deadline. updateFileLocked reads, builds and
 * replaces within one pass, while FileLock keeps the handle from constructor to destructor.
 */
#include "base/locked_update.h"

#include "base/clock.h"
#include "base/files.h"
#include "base/locked_update_os.h"

namespace tavenor {

bool updateFileLocked(const std::u16string& path, const FileUpdate& update) {
  const std::u16string tmpPath = path + u".tmp";
  const uint64_t deadline = tickMs() + LockWaitMs;
  for (;;) {
    lockedfile::TempFile file;
    lockedfile::Outcome outcome = lockedfile::acquire(tmpPath, file);
    if (outcome == lockedfile::Outcome::Done) {
      std::string current;
      // Read only under the lock: contents read earlier could miss a change written during the
      // wait.
      const bool readable = readWholeFile(path, current);
      std::string bytes;
      try {
        bytes = update(readable ? &current : nullptr);
      } catch (...) {
        // A lock left held would stall every later writer of this file in the process.
        lockedfile::release(file);
        throw;
      }
      // Busy here starts the pass over, so update runs again on freshly read contents.
      outcome = lockedfile::replace(file, bytes, tmpPath, path);
      if (outcome == lockedfile::Outcome::Done) return true;
    }
    if (outcome == lockedfile::Outcome::Failed || tickMs() >= deadline) return false;
    sleepMs(LockRetryMs);
  }
}

FileLock::FileLock(const std::u16string& lockPath, unsigned waitMs) {
  const uint64_t deadline = tickMs() + waitMs;
  for (;;) {
    lockedfile::TempFile file;
    const lockedfile::Outcome outcome = lockedfile::acquire(lockPath, file);
    if (outcome == lockedfile::Outcome::Done) {
      handle_ = file.handle;
      return;
    }
    // Checked after the attempt, so a waitMs of 0 still tries once.
    if (outcome == lockedfile::Outcome::Failed || tickMs() >= deadline) return;
    sleepMs(LockRetryMs);
  }
}

FileLock::~FileLock() {
  if (!held()) return;
  lockedfile::TempFile file;
  file.handle = handle_;
  lockedfile::release(file);
}

}  // namespace tavenor
