// Read-modify-replace of a file that several driver objects or processes write. A plain atomic
// replace keeps the file whole but lets the last writer drop what another wrote after it read;
// here the reading of the current contents, the building of the new ones and the replace all
// happen while the caller holds the lock of the file's temporary name (path + ".tmp"), so writers
// that all use this function never lose each other's changes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tavenor {

// Given the current contents (nullptr when the file is missing or cannot be read), returns the
// bytes to store. It may be called more than once in one update (after a writer raced us it is
// called again with the newer contents), so it must not change anything outside itself.
using FileUpdate = std::function<std::string(const std::string* current)>;

// How long a writer waits for another writer's lock before it gives up. A writer holds the lock
// only to read and write one small file and flush it (milliseconds, even on a slow disk), so two
// seconds covers any real contention; it is bounded because the caller is a cash desk's thread
// that must not hang on a lock a stuck process never releases.
constexpr unsigned LockWaitMs = 2000;
constexpr unsigned LockRetryMs = 5;

// Locks path + ".tmp", reads path, writes what update returns to the temporary file, flushes it
// and renames it over path. True when the new bytes are under the final name; false when the lock
// was not obtained within LockWaitMs or a file operation failed, and the old file is then
// unchanged. A process killed at any moment leaves either the old or the new file and at most a
// stale temporary file, which the next writer reuses.
bool updateFileLocked(const std::u16string& path, const FileUpdate& update);

// An exclusive lock between processes and threads on lockPath (a file created for it and left in
// place), for work that must not overlap but writes no file through updateFileLocked, such as
// renewing a session with the terminal. Not re-entrant.
class FileLock {
 public:
  // Waits up to waitMs for the lock; held() tells whether it was obtained.
  FileLock(const std::u16string& lockPath, unsigned waitMs);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return handle_ != -1; }

 private:
  intptr_t handle_ = -1;
};

}  // namespace tavenor
