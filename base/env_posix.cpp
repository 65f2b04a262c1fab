// The real machine on POSIX: the environment, files and folders, the locked replace, the clocks
// and the computer's name; a failure keeps its errno. Everything the driver creates is private to
// its user (folders 0700, files 0600), created exclusively, and no path is followed through a
// symbolic link at its last component.
//
// Another local user. The data folder may be set to one that others can write (several users'
// platforms pointed at one shared folder). Whoever can write there can plant a key, a session or
// a temporary file, or swap ours. So, as ssh treats its own files: a folder counts only when it
// and every folder above it belong to this user or the administrator and nobody else can write
// them (our own folder is closed to 0700 first); and a file the driver reads back as its own (the
// key, a session, a temporary or lock file, the file an update replaces) must belong to this user,
// else it is treated as absent and never renamed into place.
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "base/env_os.h"
#include "base/text.h"

namespace tavenor::os {

static_assert(sizeof(time_t) == 8, "calendar seconds need a 64-bit time_t");

namespace {

const char MachineFolder[] = "/var/lib/tavenor";

std::string native(const std::u16string& path) { return wideToUtf8(path); }

bool isDirectory(const std::string& path) {
  struct stat status = {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The reason of the last call's errno.
Status lastError() { return Status::fromOsError(errno); }

bool makeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) return true;
  return errno == EEXIST && isDirectory(path);
}

// Creates every missing folder of an absolute path, each private to the user; true when the last
// one exists afterwards.
bool makeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    makeFolder(path.substr(0, slash));
  }
  return makeFolder(path);
}

// Whether this user owns the open file and it is a plain file (not a device, folder or fifo).
bool ownPlainFile(int fd) {
  struct stat status = {};
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_uid == geteuid();
}

// Why a folder is not private to this user (Kind::None when it is). own: the folder itself (which
// is closed to 0700 when it is ours); otherwise a folder above it, where a sticky bit (as on /tmp)
// keeps others from renaming what is not theirs.
FolderRefusal folderProblem(const std::string& path, const std::u16string& shown, bool own) {
  FolderRefusal refusal;
  refusal.folder = shown;
  struct stat status = {};
  if (stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    refusal.kind = FolderRefusal::Kind::Unchecked;
    return refusal;
  }
  const uid_t self = geteuid();
  if (status.st_uid != self && status.st_uid != 0) {
    refusal.kind = FolderRefusal::Kind::OtherOwner;
    refusal.owner = status.st_uid;
    return refusal;
  }
  if ((status.st_mode & 022) == 0) return FolderRefusal();
  if (!own && (status.st_mode & S_ISVTX) != 0) return FolderRefusal();
  if (own && status.st_uid == self && chmod(path.c_str(), 0700) == 0) return FolderRefusal();
  refusal.kind = FolderRefusal::Kind::OthersWrite;
  refusal.mode = status.st_mode & 07777;
  return refusal;
}

std::string parentOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

Status writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return lastError();
    if (written == 0) return Status(Status::Reason::Other, 0);
    done += size_t(written);
  }
  return Status();
}

// Makes a rename itself durable, not only the file's data.
void syncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

bool environmentVariable(const char16_t* name, std::u16string& value) {
  const char* found = std::getenv(wideToUtf8(name).c_str());
  if (!found) return false;
  value = utf8ToWide(found);
  return true;
}

std::u16string machineDataFolder() { return utf8ToWide(MachineFolder); }

std::u16string userFolder() {
  std::vector<char> buffer(16384);
  passwd entry = {};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    return utf8ToWide(found->pw_dir);
  return std::u16string();
}

bool secureFolder(const std::u16string& folder, FolderRefusal& refusal) {
  std::string path = native(folder);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  refusal = folderProblem(path, folder, true);
  if (refusal.kind != FolderRefusal::Kind::None) return false;
  // A folder above that others can write lets them rename this one away and put their own in
  // its place. Relative paths are checked as far as they go.
  for (std::string above = parentOf(path); !above.empty(); above = parentOf(above)) {
    refusal = folderProblem(above, utf8ToWide(above), false);
    if (refusal.kind != FolderRefusal::Kind::None) {
      refusal.below = folder;
      return false;
    }
    if (above == "/" || above == ".") break;
  }
  refusal = FolderRefusal();
  return true;
}

bool probeWritable(const std::u16string& folder) {
  const std::string probe = native(folder) + "/.w";
  int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0 && errno == EEXIST && unlink(probe.c_str()) == 0)  // left by a process that was killed
    fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  close(fd);
  unlink(probe.c_str());
  return true;
}

namespace {

Status readOpenFile(int fd, std::string& contents) {
  contents.clear();
  struct stat status = {};
  if (fstat(fd, &status) == 0 && status.st_size > 0) contents.reserve(size_t(status.st_size));
  char chunk[8192];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the end, or an error that keeps what was read
    contents.append(chunk, size_t(got));
  }
  close(fd);
  return Status();
}

}  // namespace

Status readWholeFile(const std::u16string& path, std::string& contents) {
  const int fd = open(native(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return lastError();
  return readOpenFile(fd, contents);
}

// Another user's file, or no plain file at all, under a name the driver keeps for its own.
const Status NotOurs(Status::Reason::NotFound, 0);

Status readOwnFile(const std::u16string& path, std::string& contents) {
  // O_NONBLOCK: a fifo planted under the name must not hang the open; it is refused below.
  const int fd = open(native(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return lastError();
  struct stat status = {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
    close(fd);
    return NotOurs;
  }
  // Ours, so private: one opened up by hand since (the token key above all) is closed again.
  if ((status.st_mode & 077) != 0) fchmod(fd, 0600);
  return readOpenFile(fd, contents);
}

Status appendToFile(const std::u16string& path, const std::string& bytes) {
  const int fd =
      open(native(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  if (fd < 0) return lastError();
  if (!ownPlainFile(fd)) {  // planted by another user: they would read or rewrite what we append
    close(fd);
    return NotOurs;
  }
  fchmod(fd, 0600);  // an existing log opened up by hand is made private again
  const ssize_t ignored = write(fd, bytes.data(), bytes.size());
  (void)ignored;
  close(fd);
  return Status();
}

Status appendRecord(const std::u16string& path, const std::string& bytes, bool flush) {
  const std::string name = native(path);
  int fd = open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return lastError();
  // Records go only into a plain file of our own: another user's is neither read nor added to,
  // but removed (where the folder lets us) and the file made anew, exclusively.
  struct stat status = {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
    close(fd);
    if (unlink(name.c_str()) != 0) return lastError();
    fd = open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return lastError();
  }
  // One write: a kill can tear the record only at its end, which the reader recognises.
  const ssize_t written = write(fd, bytes.data(), bytes.size());
  Status stored;
  if (written < 0 || (flush && fdatasync(fd) != 0))
    stored = lastError();
  else if (written != ssize_t(bytes.size()))
    stored = Status(Status::Reason::Other, 0);  // a short write carries no reason of its own
  close(fd);
  return stored;
}

Status createFolders(const std::u16string& path) {
  return makeFolders(native(path)) ? Status() : lastError();
}

Status createFolder(const std::u16string& path) {
  const std::string folder = native(path);
  if (!makeFolder(folder)) return errno == EEXIST ? Status(Status::Reason::Other, ENOTDIR) : lastError();
  // A folder of ours that someone opened up (0777) is made private again. Never one of another
  // user's or a shared sticky folder such as /tmp, should the data folder be set to one.
  struct stat status = {};
  if (lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
      (status.st_mode & S_ISVTX) == 0 && (status.st_mode & 077) != 0)
    chmod(folder.c_str(), 0700);
  return Status();
}

std::vector<std::u16string> listFiles(const std::u16string& folder) {
  std::vector<std::u16string> names;
  const std::string base = native(folder);
  DIR* dir = opendir(base.c_str());
  if (!dir) return names;
  while (const dirent* entry = readdir(dir)) {
    struct stat status = {};
    const std::string name = entry->d_name;
    if (lstat((base + "/" + name).c_str(), &status) == 0 && S_ISREG(status.st_mode)) names.push_back(utf8ToWide(name));
  }
  closedir(dir);
  return names;
}

Status removeFile(const std::u16string& path) {
  return unlink(native(path).c_str()) == 0 || errno == ENOENT ? Status() : lastError();
}

namespace {

// Another writer holds the file, or raced us: worth another try.
Status busy(int error) { return Status(Status::Reason::InUse, error); }

}  // namespace

Status holdFile(const std::u16string& path, HeldFile& file) {
  const std::string name = native(path);
  // Made exclusively, so that the file is certainly ours; one that exists already is another
  // writer's (busy), or left by a writer that was killed, and is taken over only when it is ours.
  // No O_TRUNC: the file may belong to the writer holding the lock until we hold it ourselves.
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0 && errno == EEXIST) {
    fd = open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? busy(ENOENT) : lastError();  // ENOENT: renamed meanwhile
    if (!ownPlainFile(fd)) {
      // Another user's (or a link, fifo or device): never written or renamed into place. Removed
      // where the folder lets us, so that the next try creates our own.
      close(fd);
      return unlink(name.c_str()) == 0 ? busy(0) : lastError();
    }
  }
  if (fd < 0) return lastError();
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    return error == EWOULDBLOCK || error == EINTR ? busy(error) : Status::fromOsError(error);
  }
  // The writer we raced may have renamed or removed the file between our open and our lock: then
  // this descriptor is the live target (or an orphan) and must not be written. Try again.
  struct stat held = {}, named = {};
  if (fstat(fd, &held) != 0 || lstat(name.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
      held.st_ino != named.st_ino) {
    close(fd);
    return busy(0);
  }
  // A stale file left with wider rights would pass them on to the file it replaces.
  fchmod(fd, 0600);
  file.handle = fd;
  return Status();
}

void releaseFile(HeldFile& file) { close(int(file.handle)); }

Status replaceWithHeld(HeldFile& file, const std::string& bytes, const std::u16string& heldPath,
                       const std::u16string& target, bool flush) {
  const int fd = int(file.handle);
  const std::string heldName = native(heldPath);
  const std::string targetName = native(target);
  Status written = ftruncate(fd, 0) == 0 ? writeAll(fd, bytes) : lastError();
  if (written && flush && fsync(fd) != 0) written = lastError();
  if (!written) {
    unlink(heldName.c_str());
    close(fd);
    return written;
  }
  // Renamed while still locked: no other writer can take the temporary name in between.
  const Status renamed = rename(heldName.c_str(), targetName.c_str()) == 0 ? Status() : lastError();
  close(fd);
  if (!renamed) return renamed;
  if (flush) syncFolder(parentOf(targetName));
  return Status();
}

int64_t nowSeconds() { return int64_t(time(nullptr)); }

uint64_t tickMs() {
  timespec now = {};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
}

LocalTime localTimeNow() {
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local = {};
  localtime_r(&now.tv_sec, &local);
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1,          local.tm_mday, local.tm_hour, local.tm_min,
                   local.tm_sec,         int(now.tv_nsec / 1000000)};
}

void sleepMs(uint32_t milliseconds) {
  timespec rest = {time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
  // A signal handler may cut the sleep short; sleep the remainder.
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

bool localFieldsToSeconds(std::tm& fields, int64_t& seconds) {
  const time_t converted = mktime(&fields);
  if (converted == time_t(-1)) return false;
  seconds = int64_t(converted);
  return true;
}

std::u16string computerName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return std::u16string();
  std::string text(name);
  if (text.size() > 15) text.resize(15);
  return utf8ToWide(text);
}

}  // namespace tavenor::os

namespace tavenor {

Status Status::fromOsError(int32_t error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return Status(Reason::NoSpace, error);
    case EACCES:
    case EPERM:
    case EROFS:  // a disk mounted read-only: no one may write, which is what the cashier must fix
      return Status(Reason::NoRights, error);
    case ENOENT:
    case ENOTDIR:
      return Status(Reason::NotFound, error);
    default:
      // Linux locks are advisory: a file is never held against a write, so InUse comes only from
      // a lock of ours that another writer kept past the wait.
      return Status(Reason::Other, error);
  }
}

}  // namespace tavenor
