// The order in which the data directory is looked for. The folders themselves come from the OS
// layer; this file only decides between them, once per process.
#include "base/files.h"

#include <atomic>
#include <mutex>

#include "base/files_os.h"
#include "base/seams.h"

namespace tavenor {

namespace {

// A value this long did not fit the buffer the environment is read into on Windows; it is
// treated as unset on every OS so that one setting means the same everywhere.
constexpr size_t MaxEnvironmentPath = 260;

std::mutex directoryLock;
std::u16string cachedDirectory;
std::u16string cachedOrigin;
std::u16string machineFolderOverride;
std::atomic<bool> renameFailure{false};

// Why TAVENOR_DATA was passed over; empty when it was not set.
std::u16string environmentRefusal(const std::u16string& value) {
  if (value.size() >= MaxEnvironmentPath) return u"TAVENOR_DATA не используется: путь длиннее 259 символов";
  return u"TAVENOR_DATA не используется: папку «" + value +
         u"» не удалось создать (нет родительской папки, нет прав или это не папка)";
}

// The folder, and in origin why this one: support reads it in the log's start line.
std::u16string resolveDirectory(std::u16string& origin) {
  std::u16string folder;
  std::u16string refusal;
  if (os::environmentVariable(u"TAVENOR_DATA", folder) && !folder.empty()) {
    if (folder.size() < MaxEnvironmentPath && createFolder(folder)) {
      origin = u"задана TAVENOR_DATA";
      return folder;  // the value exactly as given, writable or not
    }
    refusal = environmentRefusal(folder) + u"; ";
  }
  folder = machineFolderOverride.empty() ? os::machineDataFolder() : machineFolderOverride;
  if (!folder.empty() && createFolder(folder) && os::probeWritable(folder)) {
    origin = refusal + u"общая папка компьютера";
    return folder;
  }
  origin = refusal + u"папка пользователя: общая папка компьютера " + folder + u" недоступна для записи";
  return os::userDataFolder();
}

}  // namespace

std::u16string DataDirectory::path() {
  std::lock_guard<std::mutex> hold(directoryLock);
  if (cachedDirectory.empty()) cachedDirectory = resolveDirectory(cachedOrigin);
  return cachedDirectory;
}

std::u16string DataDirectory::origin() {
  std::lock_guard<std::mutex> hold(directoryLock);
  if (cachedDirectory.empty()) cachedDirectory = resolveDirectory(cachedOrigin);
  return cachedOrigin;
}

void DataDirectory::resetForTest() {
  std::lock_guard<std::mutex> hold(directoryLock);
  cachedDirectory.clear();
  cachedOrigin.clear();
}

void setMachineFolderForTest(const std::u16string& folder) {
  std::lock_guard<std::mutex> hold(directoryLock);
  machineFolderOverride = folder;
}

void setRenameFailureForTest(bool fail) { renameFailure = fail; }

bool os::renameFailureRequested() { return renameFailure; }

}  // namespace tavenor
