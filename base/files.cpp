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
std::u16string machineFolderOverride;
std::atomic<bool> renameFailure{false};

std::u16string resolveDirectory() {
  std::u16string folder;
  if (os::environmentVariable(u"TAVENOR_DATA", folder) && !folder.empty() &&
      folder.size() < MaxEnvironmentPath && createFolder(folder)) {
    return folder;  // the value exactly as given, writable or not
  }
  folder = machineFolderOverride.empty() ? os::machineDataFolder() : machineFolderOverride;
  if (!folder.empty() && createFolder(folder) && os::probeWritable(folder)) return folder;
  return os::userDataFolder();
}

}  // namespace

std::u16string DataDirectory::path() {
  std::lock_guard<std::mutex> hold(directoryLock);
  if (cachedDirectory.empty()) cachedDirectory = resolveDirectory();
  return cachedDirectory;
}

void DataDirectory::resetForTest() {
  std::lock_guard<std::mutex> hold(directoryLock);
  cachedDirectory.clear();
}

void setMachineFolderForTest(const std::u16string& folder) {
  std::lock_guard<std::mutex> hold(directoryLock);
  machineFolderOverride = folder;
}

void setRenameFailureForTest(bool fail) { renameFailure = fail; }

bool os::renameFailureRequested() { return renameFailure; }

}  // namespace tavenor
