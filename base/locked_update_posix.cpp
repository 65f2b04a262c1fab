#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/locked_update_os.h"
#include "base/text.h"

namespace tavenor {
namespace lockedfile {
namespace {

bool writeAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Makes the rename itself durable, not only the file's data.
void syncFolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

Outcome acquire(const std::u16string& tmpPath, TempFile& file) {
  const std::string name = wideToUtf8(tmpPath);
  // No O_TRUNC: the file may belong to the writer holding the lock until we hold it ourselves.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Outcome::Failed;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK || error == EINTR ? Outcome::Busy : Outcome::Failed;
  }
  // The writer we raced may have renamed or removed the file between our open and our lock: then
  // this descriptor is the live target (or an orphan) and must not be written. Try again.
  struct stat held, named;
  if (::fstat(fd, &held) != 0 || ::stat(name.c_str(), &named) != 0 || held.st_dev != named.st_dev ||
      held.st_ino != named.st_ino) {
    ::close(fd);
    return Outcome::Busy;
  }
  // A temporary file left with wider rights would pass them on to the file it replaces.
  ::fchmod(fd, 0600);
  file.handle = fd;
  return Outcome::Done;
}

void release(TempFile& file) { ::close(static_cast<int>(file.handle)); }

Outcome replace(TempFile& file, const std::string& bytes, const std::u16string& tmpPath,
                const std::u16string& target) {
  const int fd = static_cast<int>(file.handle);
  const std::string tmpName = wideToUtf8(tmpPath);
  const std::string targetName = wideToUtf8(target);
  if (::ftruncate(fd, 0) != 0 || !writeAll(fd, bytes) || ::fsync(fd) != 0) {
    ::unlink(tmpName.c_str());
    ::close(fd);
    return Outcome::Failed;
  }
  const bool renamed = ::rename(tmpName.c_str(), targetName.c_str()) == 0;
  ::close(fd);
  if (!renamed) return Outcome::Failed;
  syncFolderOf(targetName);
  return Outcome::Done;
}

}  // namespace lockedfile
}  // namespace tavenor
