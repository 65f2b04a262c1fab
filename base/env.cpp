// The portable half of the real machine's Env: the order in which the data folder is looked for,
// the retries of a locked replace, and the layout of the data folder. The OS calls themselves
// are in env_posix.cpp and env_windows.cpp.
#include "base/env.h"

#include <cstdio>
#include <mutex>

#include "base/env_os.h"
#include "base/text.h"

namespace tavenor {

namespace {

// A value this long did not fit the buffer the environment is read into on Windows; it is
// treated as unset on every OS so that one setting means the same everywhere.
constexpr size_t MaxEnvironmentPath = 260;

// Why TAVENOR_DATA was passed over.
std::u16string environmentRefusal(const std::u16string& value) {
  if (value.size() >= MaxEnvironmentPath) return u"TAVENOR_DATA не используется: путь длиннее 259 символов";
  return u"TAVENOR_DATA не используется: папку «" + value +
         u"» не удалось создать (нет родительской папки, нет прав или это не папка)";
}

class HeldLock : public FileLock {
 public:
  explicit HeldLock(os::HeldFile file) : file_(file) {}
  ~HeldLock() override { os::releaseFile(file_); }

 private:
  os::HeldFile file_;
};

// Holds path, retrying while another writer has it, until the deadline.
os::HeldOutcome holdUntil(Env& env, const std::u16string& path, uint64_t deadline, os::HeldFile& file) {
  for (;;) {
    const os::HeldOutcome outcome = os::holdFile(path, file);
    if (outcome != os::HeldOutcome::Busy || env.tickMs() >= deadline) return outcome;
    env.sleepMs(LockRetryMs);
  }
}

class OsEnv final : public Env {
 public:
  std::u16string dataFolder() override {
    std::lock_guard<std::mutex> hold(folderLock_);
    resolveOnce();
    return folder_;
  }
  std::u16string dataFolderOrigin() override {
    std::lock_guard<std::mutex> hold(folderLock_);
    resolveOnce();
    return origin_;
  }
  bool environmentVariable(const char16_t* name, std::u16string& value) override {
    return os::environmentVariable(name, value);
  }
  std::u16string machineDataFolder() override { return os::machineDataFolder(); }
  std::u16string userDataFolder() override { return os::userDataFolder(); }
  bool probeWritable(const std::u16string& folder) override { return os::probeWritable(folder); }
  bool secureFolder(const std::u16string& folder, std::u16string& refusal) override {
    return os::secureFolder(folder, refusal);
  }

  bool readWholeFile(const std::u16string& path, std::string& contents) override {
    return os::readWholeFile(path, contents);
  }
  bool readOwnFile(const std::u16string& path, std::string& contents) override {
    return os::readOwnFile(path, contents);
  }
  bool updateFile(const std::u16string& path, const FileUpdate& update) override { return replace(path, update, true); }
  bool updateFileUnflushed(const std::u16string& path, const FileUpdate& update) override {
    return replace(path, update, false);
  }
  bool appendToFile(const std::u16string& path, const std::string& bytes) override {
    return os::appendToFile(path, bytes);
  }
  bool appendRecord(const std::u16string& path, const std::string& bytes, bool flush) override {
    return os::appendRecord(path, bytes, flush);
  }
  bool createFolder(const std::u16string& path) override { return os::createFolder(path); }
  std::vector<std::u16string> listFiles(const std::u16string& folder) override { return os::listFiles(folder); }
  bool removeFile(const std::u16string& path) override { return os::removeFile(path); }
  std::unique_ptr<FileLock> lockFile(const std::u16string& lockPath, unsigned waitMs) override {
    os::HeldFile file;
    if (holdUntil(*this, lockPath, tickMs() + waitMs, file) != os::HeldOutcome::Done) return nullptr;
    return std::make_unique<HeldLock>(file);
  }

  int64_t nowSeconds() override { return os::nowSeconds(); }
  uint64_t tickMs() override { return os::tickMs(); }
  LocalTime localTimeNow() override { return os::localTimeNow(); }
  void sleepMs(uint32_t milliseconds) override { os::sleepMs(milliseconds); }

  HttpResult httpExchange(const HttpRequest& request) override { return tavenor::httpExchange(request); }

 private:
  bool replace(const std::u16string& path, const FileUpdate& update, bool flush);
  void resolveOnce() {
    if (folder_.empty()) folder_ = resolveDataFolder(*this, origin_);
  }

  std::mutex folderLock_;
  std::u16string folder_;
  std::u16string origin_;
};

bool OsEnv::replace(const std::u16string& path, const FileUpdate& update, bool flush) {
  const std::u16string heldPath = path + u".tmp";
  const uint64_t deadline = tickMs() + LockWaitMs;
  for (;;) {
    os::HeldFile file;
    os::HeldOutcome outcome = holdUntil(*this, heldPath, deadline, file);
    if (outcome != os::HeldOutcome::Done) return false;
    std::string current;
    const bool readable = os::readOwnFile(path, current);
    std::string bytes;
    try {
      bytes = update(readable ? &current : nullptr);
    } catch (...) {
      // A lock left held would stall every later writer of this file in the process.
      os::releaseFile(file);
      throw;
    }
    outcome = os::replaceWithHeld(file, bytes, heldPath, path, flush);
    if (outcome == os::HeldOutcome::Done) return true;
    if (outcome == os::HeldOutcome::Failed || tickMs() >= deadline) return false;
    sleepMs(LockRetryMs);
  }
}

}  // namespace

Env& Env::Default() {
  static OsEnv* const machine = new OsEnv;  // never destroyed: used until the process ends
  return *machine;
}

std::unique_ptr<Env> Env::newMachineEnv() { return std::make_unique<OsEnv>(); }

std::u16string resolveDataFolder(Env& env, std::u16string& origin) {
  std::u16string folder;
  std::u16string refusal;
  std::u16string unsafe;
  if (env.environmentVariable(u"TAVENOR_DATA", folder) && !folder.empty()) {
    if (folder.size() < MaxEnvironmentPath && env.createFolder(folder)) {
      if (env.secureFolder(folder, unsafe)) {
        origin = u"задана TAVENOR_DATA";
        return folder;  // the value exactly as given, writable or not
      }
      // Anyone who can write there could plant a key or a session, or read ours: refused.
      refusal = u"TAVENOR_DATA не используется: " + unsafe + u"; ";
    } else {
      refusal = environmentRefusal(folder) + u"; ";
    }
  }
  folder = env.machineDataFolder();
  if (!folder.empty() && env.createFolder(folder)) {
    if (!env.secureFolder(folder, unsafe)) {
      origin = refusal + u"папка пользователя: общая папка компьютера не используется: " + unsafe;
      return env.userDataFolder();
    }
    if (env.probeWritable(folder)) {
      origin = refusal + u"общая папка компьютера";
      return folder;
    }
  }
  origin = refusal + u"папка пользователя: общая папка компьютера " + folder + u" недоступна для записи";
  return env.userDataFolder();
}

std::u16string Env::paymentsFile() { return dataFolder() + PathSeparator + u"payments.json"; }
std::u16string Env::operationsLog() { return dataFolder() + PathSeparator + u"operations.log"; }
std::u16string Env::operationsFile() { return dataFolder() + PathSeparator + u"operations.json"; }
std::u16string Env::sessionFile(uint32_t endpoint) {
  char name[32];
  std::snprintf(name, sizeof name, "session-%08x.json", unsigned(endpoint));
  return dataFolder() + PathSeparator + utf8ToWide(name);
}
std::u16string Env::tokenKeyFile() { return dataFolder() + PathSeparator + u"key"; }
std::u16string Env::logFolder() { return dataFolder() + PathSeparator + u"logs"; }

std::u16string Env::logFileName(const LocalTime& day) {
  char name[48];
  std::snprintf(name, sizeof name, "tavenor-%04d%02d%02d.log", day.year, day.month, day.day);
  return utf8ToWide(name);
}

bool Env::writeFile(const std::u16string& path, const std::string& bytes) {
  return updateFile(path, [&bytes](const std::string*) { return bytes; });
}

}  // namespace tavenor
