// The environment the driver runs in: every call it makes to the operating system goes through an
// Env, and the Env holds nothing else. Its calls: where the data folder is and what it is picked
// among (the environment's variables, the machine's and the user's folders), storage, the clocks
// and the time-zone rules, the computer's name, the HTTP exchange and token protection; beside them
// two services built on the calls, writeFile and the driver log. So one object decides where files
// are, what time it is, how a file is replaced and what answers a request. What the driver makes
// of them is its own and lives beside the Env: the names of the files (base/data_layout.h), the
// rules and words that pick the data folder (base/data_folder.h), the cashier's words for a
// storage failure (base/storage_texts.h).
//
// Ownership. Env::Default() is the real machine; it lives for the whole process and is never
// deleted. A driver object is given an Env (the default unless a test hands in another) and
// passes the same one to everything it builds; the Env must outlive them.
//
// Threads. Every call of the default Env is safe from any thread. A wrapper that tests write
// need only be as safe as the test that uses it.
//
// Failure. No call throws for an OS reason: storage calls return a failed Status with the OS's
// reason (and leave the file as it was), listings come back empty, the log drops a line it cannot
// write.
//
// Tests. EnvWrapper forwards every call to another Env; a test overrides the one call whose
// behaviour it wants (a failed replace, a fixed clock, a data folder or an environment of its own,
// a scripted terminal behind httpExchange, no token protection) on its own object. writeFile and
// the log are not virtual: they follow whatever the calls do.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/http.h"
#include "base/status.h"

namespace tavenor {

#ifdef _WIN32
constexpr char16_t PathSeparator = u'\\';
#else
constexpr char16_t PathSeparator = u'/';
#endif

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

// Why a folder is not private to this user (Env::secureFolder); folderRefusalText() in
// base/data_folder.h puts it into words.
struct FolderRefusal {
  enum class Kind { None, Unchecked, OtherOwner, OthersWrite };
  Kind kind = Kind::None;
  std::u16string folder;  // the folder at fault: the one asked about, or one above it
  uint32_t owner = 0;     // OtherOwner: its owner's user id
  uint32_t mode = 0;      // OthersWrite: its permission bits
  std::u16string below;   // the fault is a folder above: the folder asked about; else empty
};

// An exclusive lock between processes and threads, held until it is destroyed.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

class Env {
 public:
  Env() = default;
  virtual ~Env() = default;
  Env(const Env&) = delete;
  Env& operator=(const Env&) = delete;

  // The real machine, for the whole process.
  static Env& Default();
  // Another Env of the real machine that resolves its own data folder on its first use (as
  // Default() does once per process). For tools and tests that must see a changed TAVENOR_DATA.
  static std::unique_ptr<Env> newMachineEnv();

  // ---- The data folder: where it is comes from here, what lies in it from base/data_layout.h.

  // The folder of every file the driver keeps, as resolveDataFolder() (base/data_folder.h) picks
  // it from the calls below. The default resolves it once per process; never fails.
  virtual std::u16string dataFolder() = 0;
  // Why dataFolder() is the folder it is, in the words resolveDataFolder() gives for the log.
  virtual std::u16string dataFolderOrigin() = 0;

  // ---- The machine's folders and environment: what the data folder is picked among.

  // The process environment's variable; false when it is not set.
  virtual bool environmentVariable(const char16_t* name, std::u16string& value) = 0;
  // The machine-wide data folder for all users (without creating it); empty when unknown.
  virtual std::u16string machineDataFolder() = 0;
  // The user's own folder as the system knows it, where the per-user data folder is made: on
  // POSIX the account's home folder in the user database (HOME is the environment's, read through
  // environmentVariable); on Windows the user's temporary folder (GetTempPathW, ending in a
  // separator). Empty when the system names none.
  virtual std::u16string userFolder() = 0;
  // Whether a file can be created in the folder (a probe file ".w", removed at once).
  virtual bool probeWritable(const std::u16string& folder) = 0;
  // Whether only this user (and the administrator) can change what the folder holds, as ssh asks
  // of its own files: on POSIX the folder and those above it belong to this user or root and no
  // one else can write them; our own folder is closed to 0700 first. False with the folder at
  // fault and what is wrong with it in refusal. Always true on Windows, where the machine folder
  // is shared by the users of the computer by design (the tokens in it are sealed for the machine).
  virtual bool secureFolder(const std::u16string& folder, FolderRefusal& refusal) = 0;

  // ---- Storage. Paths are wide text, converted only inside the OS file. A failure says why
  // (base/status.h); InUse is also what a wait for another writer's lock that ran out gives.

  // The whole file in contents when it could be opened; on failure contents is untouched. A read
  // error midway still succeeds with what was read. Readers never block a writer's replace.
  virtual Status readWholeFile(const std::u16string& path, std::string& contents) = 0;
  // readWholeFile of a file the driver wrote itself (a session, the key): on POSIX only a plain
  // file that belongs to this user is read (one another user put there reads as missing), and one
  // that was opened up to others since is made private (0600) again.
  virtual Status readOwnFile(const std::u16string& path, std::string& contents) = 0;
  // The one way a file is replaced. Locks path + ".tmp" (waiting up to LockWaitMs for another
  // writer), reads path, writes what update returns to the temporary file, flushes it and renames
  // it over path, and makes the new name durable. Succeeds when the new bytes are under the final
  // name; fails when the lock was not had in time (InUse) or a file operation failed, and the old
  // file is then unchanged. Writers that all use this never lose each other's changes. A process
  // killed at any moment leaves the old or the new file and at most a stale temporary file, which
  // the next writer reuses when it is its own user's. The temporary file is created exclusively,
  // and path is read as readOwnFile reads (another user's file is replaced, never read). Files are
  // private to the user (POSIX 0600).
  virtual Status updateFile(const std::u16string& path, const FileUpdate& update) = 0;
  // Appends the bytes with one write at the end of the file, creating it when missing, while other
  // writers may have it open too. Fails when the file could not be opened.
  virtual Status appendToFile(const std::u16string& path, const std::string& bytes) = 0;
  // Appends bytes with one write at the end of path (created when missing, private to the user),
  // as a record of an append-only file. flush: the bytes are on the disk when it returns (one
  // flush of the file's data, no folder flush). Fails when not all the bytes were written.
  virtual Status appendRecord(const std::u16string& path, const std::string& bytes, bool flush) = 0;
  // updateFile without its flushes: the same lock, temporary file and rename, for a file whose
  // contents are also kept durably elsewhere and can be written again from there. A kill leaves
  // the old or the new file; a power cut may leave either, or a damaged file.
  virtual Status updateFileUnflushed(const std::u16string& path, const FileUpdate& update) = 0;
  // Creates a folder (the parent must exist); succeeds when it exists afterwards. POSIX mode 0700,
  // and a folder of this user's that others were let into is closed to 0700 again.
  virtual Status createFolder(const std::u16string& path) = 0;
  // Creates the folder and every missing one above it (POSIX 0700 each), leaving the folders that
  // exist as they are; succeeds when the folder exists afterwards.
  virtual Status createFolders(const std::u16string& path) = 0;
  // Names of the plain files directly in a folder (no sub-folders, no links), in no set order;
  // empty when the folder cannot be read.
  virtual std::vector<std::u16string> listFiles(const std::u16string& folder) = 0;
  // Deletes one file; succeeds when it is gone (or was never there).
  virtual Status removeFile(const std::u16string& path) = 0;
  // An exclusive lock on lockPath (a file made for it and left in place), for work that must not
  // overlap but writes no file through updateFile, such as renewing a session with the terminal.
  // Waits up to waitMs; on success lock holds it until destroyed, else lock is empty (InUse: the
  // wait ran out). Not re-entrant.
  virtual Status lockFile(const std::u16string& lockPath, unsigned waitMs, std::unique_ptr<FileLock>& lock) = 0;

  // updateFile with fixed contents.
  Status writeFile(const std::u16string& path, const std::string& bytes);

  // ---- Clocks. Calendar seconds are signed 64-bit seconds since 1970-01-01 UTC on every
  // target; ticks are monotonic milliseconds, for intervals only, never stored.

  virtual int64_t nowSeconds() = 0;
  virtual uint64_t tickMs() = 0;
  // The local wall-clock time now, with milliseconds (one reading).
  virtual LocalTime localTimeNow() = 0;
  // The calendar seconds of a local wall-clock time by the machine's time-zone rules, as mktime
  // reads it: fields out of range carried (the 30th of February is the 2nd of March), the rules
  // deciding whether summer time applies; milliseconds ignored. False when the system cannot
  // convert it.
  virtual bool localTimeToSeconds(const LocalTime& local, int64_t& seconds) = 0;
  // Blocks the calling thread.
  virtual void sleepMs(uint32_t milliseconds) = 0;

  // ---- The computer's short name as the system reports it, for the default cash name: Windows'
  // GetComputerNameW with room for 16 characters; on Linux gethostname cut to 15 bytes, the short
  // form a Windows name has, so that both systems give similar cash names. Empty when the system
  // cannot tell.
  virtual std::u16string computerName() = 0;

  // ---- The HTTP exchange (base/http.h): one request with its own connection, its limits and
  // its pinning as HttpRequest says; never throws for network reasons, writes no log line.
  virtual HttpResult httpExchange(const HttpRequest& request) = 0;

  // ---- Token protection, bound to this machine (token_protection_posix.cpp and _windows.cpp):
  // DPAPI in machine scope on Windows; on Linux AES-256-GCM under a random 32-byte key in the
  // layout's tokenKeyFile() (owner-only, made on first use), with /etc/machine-id as associated
  // data so that a copied file does not open on another machine. False when the facility is not
  // available (the caller must then not store the secret at all), or when sealed bytes are not
  // ones this machine sealed. The default is built on this Env's own calls (on Linux its key lies
  // in this Env's data folder), so EnvWrapper does not forward it; a test overrides it to take the
  // facility away.
  virtual bool protectBytes(const std::string& plain, std::string& sealed);
  virtual bool unprotectBytes(const std::string& sealed, std::string& plain);

  // ---- The driver log (log.cpp): one UTF-8 file per local day in the layout's logFolder(), each line
  // "HH:MM:SS.mmm text\r\n" appended with one write; trailing blanks dropped, control characters
  // escaped, card numbers masked. Written only while the process-wide switch is on, and held in
  // memory while a new driver object waits for its first method that acts (LogControl, log.h); a
  // line that cannot be written is lost silently. The first line of each day also removes the
  // daily files older than the retention period.
  void log(std::u16string_view text);
};

// Forwards every call to another Env (which must outlive it). Tests derive from it and override
// the call they want to change.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env& target) : target_(target) {}

  std::u16string dataFolder() override { return target_.dataFolder(); }
  std::u16string dataFolderOrigin() override { return target_.dataFolderOrigin(); }
  bool environmentVariable(const char16_t* name, std::u16string& value) override {
    return target_.environmentVariable(name, value);
  }
  std::u16string machineDataFolder() override { return target_.machineDataFolder(); }
  std::u16string userFolder() override { return target_.userFolder(); }
  bool probeWritable(const std::u16string& folder) override { return target_.probeWritable(folder); }
  bool secureFolder(const std::u16string& folder, FolderRefusal& refusal) override {
    return target_.secureFolder(folder, refusal);
  }
  Status readWholeFile(const std::u16string& path, std::string& contents) override {
    return target_.readWholeFile(path, contents);
  }
  Status readOwnFile(const std::u16string& path, std::string& contents) override {
    return target_.readOwnFile(path, contents);
  }
  Status updateFile(const std::u16string& path, const FileUpdate& update) override {
    return target_.updateFile(path, update);
  }
  Status appendToFile(const std::u16string& path, const std::string& bytes) override {
    return target_.appendToFile(path, bytes);
  }
  Status appendRecord(const std::u16string& path, const std::string& bytes, bool flush) override {
    return target_.appendRecord(path, bytes, flush);
  }
  Status updateFileUnflushed(const std::u16string& path, const FileUpdate& update) override {
    return target_.updateFileUnflushed(path, update);
  }
  Status createFolder(const std::u16string& path) override { return target_.createFolder(path); }
  Status createFolders(const std::u16string& path) override { return target_.createFolders(path); }
  std::vector<std::u16string> listFiles(const std::u16string& folder) override { return target_.listFiles(folder); }
  Status removeFile(const std::u16string& path) override { return target_.removeFile(path); }
  Status lockFile(const std::u16string& lockPath, unsigned waitMs, std::unique_ptr<FileLock>& lock) override {
    return target_.lockFile(lockPath, waitMs, lock);
  }
  int64_t nowSeconds() override { return target_.nowSeconds(); }
  uint64_t tickMs() override { return target_.tickMs(); }
  LocalTime localTimeNow() override { return target_.localTimeNow(); }
  bool localTimeToSeconds(const LocalTime& local, int64_t& seconds) override {
    return target_.localTimeToSeconds(local, seconds);
  }
  void sleepMs(uint32_t milliseconds) override { target_.sleepMs(milliseconds); }
  std::u16string computerName() override { return target_.computerName(); }
  HttpResult httpExchange(const HttpRequest& request) override { return target_.httpExchange(request); }

 private:
  Env& target_;
};

}  // namespace tavenor
