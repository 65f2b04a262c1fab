// The portable half of the real machine's Env: the retries of a locked replace, and the data
// folder resolved once (by base/data_folder.h's rules). The OS calls themselves are in
// env_posix.cpp and env_windows.cpp.
#include "base/env.h"

#include <mutex>

#include "base/data_folder.h"
#include "base/env_os.h"

namespace tavenor {

namespace {

// Takes over a file already held by os::holdFile and releases it when destroyed, so whoever owns
// the FileLock decides how long the lock lasts.
class HeldLock : public FileLock {
 public:
  explicit HeldLock(os::HeldFile file) : file_(file) {}
  ~HeldLock() override { os::releaseFile(file_); }

 private:
  os::HeldFile file_;
};

bool retryable(const Status& status) { return status.reason() == Status::Reason::InUse; }

// Holds path, retrying while another writer has it, until the deadline.
Status holdUntil(Env& env, const std::u16string& path, uint64_t deadline, os::HeldFile& file) {
  for (;;) {
    const Status held = os::holdFile(path, file);
    // The deadline is looked at after the attempt, so a wait of 0 still tries once. Any failure
    // other than InUse is returned at once; when time runs out the caller gets that last InUse.
    if (!retryable(held) || env.tickMs() >= deadline) return held;
    env.sleepMs(LockRetryMs);
  }
}

// Passes most calls straight to the os functions. What it adds is the waiting in replace() and
// lockFile(), and the cached data folder, which is its only state and is guarded by folderLock_.
class OsEnv final : public Env {
 public:
  std::u16string dataFolder() override {
    std::lock_guard<std::mutex> hold(folderLock_);
    resolveOnce();
    return folder_;
  }
  std::u16string dataFolderOrigin() override {
    std::lock_guard<std::mutex> hold(folderLock_);
    // Needed here too: origin_ is filled only as a by-product of resolving the folder.
    resolveOnce();
    return origin_;
  }
  bool environmentVariable(const char16_t* name, std::u16string& value) override {
    return os::environmentVariable(name, value);
  }
  std::u16string machineDataFolder() override { return os::machineDataFolder(); }
  std::u16string userFolder() override { return os::userFolder(); }
  std::u16string computerName() override { return os::computerName(); }
  bool probeWritable(const std::u16string& folder) override { return os::probeWritable(folder); }
  bool secureFolder(const std::u16string& folder, FolderRefusal& refusal) override {
    return os::secureFolder(folder, refusal);
  }

  Status readWholeFile(const std::u16string& path, std::string& contents) override {
    return os::readWholeFile(path, contents);
  }
  Status readOwnFile(const std::u16string& path, std::string& contents) override {
    return os::readOwnFile(path, contents);
  }
  Status updateFile(const std::u16string& path, const FileUpdate& update) override {
    return replace(path, update, true);
  }
  Status updateFileUnflushed(const std::u16string& path, const FileUpdate& update) override {
    return replace(path, update, false);
  }
  Status appendToFile(const std::u16string& path, const std::string& bytes) override {
    return os::appendToFile(path, bytes);
  }
  Status appendRecord(const std::u16string& path, const std::string& bytes, bool flush) override {
    return os::appendRecord(path, bytes, flush);
  }
  Status createFolder(const std::u16string& path) override { return os::createFolder(path); }
  Status createFolders(const std::u16string& path) override { return os::createFolders(path); }
  std::vector<std::u16string> listFiles(const std::u16string& folder) override { return os::listFiles(folder); }
  Status removeFile(const std::u16string& path) override { return os::removeFile(path); }
  Status lockFile(const std::u16string& lockPath, unsigned waitMs, std::unique_ptr<FileLock>& lock) override {
    // Drops any lock the caller's pointer still holds before waiting for the new one, and leaves
    // the pointer empty on failure.
    lock.reset();
    os::HeldFile file;
    const Status held = holdUntil(*this, lockPath, tickMs() + waitMs, file);
    if (held) lock = std::make_unique<HeldLock>(file);
    return held;
  }

  int64_t nowSeconds() override { return os::nowSeconds(); }
  uint64_t tickMs() override { return os::tickMs(); }
  LocalTime localTimeNow() override { return os::localTimeNow(); }
  bool localTimeToSeconds(const LocalTime& local, int64_t& seconds) override;
  void sleepMs(uint32_t milliseconds) override { os::sleepMs(milliseconds); }

  // The qualified name reaches the free function; unqualified, it would find this method and call
  // itself.
  HttpResult httpExchange(const HttpRequest& request) override { return tavenor::httpExchange(request); }

 private:
  Status replace(const std::u16string& path, const FileUpdate& update, bool flush);
  // Called with folderLock_ held. An empty folder_ means not resolved yet. resolveDataFolder()
  // calls back into this object, so the calls it uses must not take folderLock_ or ask for
  // dataFolder(): the mutex is not recursive.
  void resolveOnce() {
    if (folder_.empty()) folder_ = resolveDataFolder(*this, origin_);
  }

  std::mutex folderLock_;
  std::u16string folder_;
  std::u16string origin_;
};

// The lock is taken before the file is read, so of two writers that each add a record, the second
// reads what the first stored and neither record is lost.
Status OsEnv::replace(const std::u16string& path, const FileUpdate& update, bool flush) {
  const std::u16string heldPath = path + u".tmp";
  // One deadline covers the waits for the lock and the retries of the replace together, so they do
  // not add up to twice LockWaitMs.
  const uint64_t deadline = tickMs() + LockWaitMs;
  for (;;) {
    os::HeldFile file;
    const Status held = holdUntil(*this, heldPath, deadline, file);
    if (!held) return held;
    std::string current;
    const bool readable = os::readOwnFile(path, current).ok();
    std::string bytes;
    try {
      bytes = update(readable ? &current : nullptr);
    } catch (...) {
      // A lock left held would stall every later writer of this file in the process.
      os::releaseFile(file);
      throw;
    }
    // Nothing here releases file after this call, so the loop relies on replaceWithHeld giving up
    // the hold whether it succeeds or fails.
    const Status replaced = os::replaceWithHeld(file, bytes, heldPath, path, flush);
    // After an InUse failure the whole round starts again, with a new lock, a new read and a new
    // call of update: another writer may have changed path in between, and the bytes built before
    // could undo its change.
    if (replaced || !retryable(replaced) || tickMs() >= deadline) return replaced;
    sleepMs(LockRetryMs);
  }
}

bool OsEnv::localTimeToSeconds(const LocalTime& local, int64_t& seconds) {
  std::tm fields = {};
  // std::tm counts years from 1900 and months from 0, so March 2025 becomes 125 and 2.
  fields.tm_year = local.year - 1900;
  fields.tm_mon = local.month - 1;
  fields.tm_mday = local.day;
  fields.tm_hour = local.hour;
  fields.tm_min = local.minute;
  fields.tm_sec = local.second;
  fields.tm_isdst = -1;  // let the time-zone rules decide whether summer time applies
  return os::localFieldsToSeconds(fields, seconds);
}

}  // namespace

Env& Env::Default() {
  static OsEnv* const machine = new OsEnv;  // never destroyed: used until the process ends
  return *machine;
}

// The new object has its own folder_ and origin_, so what Default() has already resolved does not
// affect it.
std::unique_ptr<Env> Env::newMachineEnv() { return std::make_unique<OsEnv>(); }

Status Env::writeFile(const std::u16string& path, const std::string& bytes) {
  // The current contents are ignored. The lambda returns a fresh copy at each call, so a repeated
  // round stores the same bytes.
  return updateFile(path, [&bytes](const std::string*) { return bytes; });
}

}  // namespace tavenor
