#include <windows.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "base/locked_update_os.h"

namespace tavenor {
namespace lockedfile {
namespace {

std::wstring native(const std::u16string& path) { return std::wstring(path.begin(), path.end()); }

HANDLE handleOf(const TempFile& file) { return reinterpret_cast<HANDLE>(file.handle); }

// Renames the still-open file, so that no other writer can take the temporary name between our
// last write and the replace (which a close followed by MoveFileEx would allow).
bool renameHeld(HANDLE handle, const std::u16string& target) {
  const std::wstring name = native(target);
  const size_t nameBytes = name.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFO, FileName) + nameBytes + sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  memcpy(info->FileName, name.c_str(), nameBytes + sizeof(wchar_t));
  return SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(buffer.size())) != 0;
}

}  // namespace

Outcome acquire(const std::u16string& tmpPath, TempFile& file) {
  // Readers may look; no other writer may open it while we hold it.
  const HANDLE handle = CreateFileW(native(tmpPath).c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? Outcome::Busy
                                                                              : Outcome::Failed;
  }
  file.handle = reinterpret_cast<intptr_t>(handle);
  return Outcome::Done;
}

void release(TempFile& file) { CloseHandle(handleOf(file)); }

Outcome replace(TempFile& file, const std::string& bytes, const std::u16string& /*tmpPath*/,
                const std::u16string& target) {
  const HANDLE handle = handleOf(file);
  DWORD written = 0;
  const bool stored = bytes.size() <= MAXDWORD &&
                      WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                      written == bytes.size() && FlushFileBuffers(handle);
  if (!stored) {
    FILE_DISPOSITION_INFO drop = {TRUE};
    SetFileInformationByHandle(handle, FileDispositionInfo, &drop, sizeof drop);
    CloseHandle(handle);
    return Outcome::Failed;
  }
  const bool renamed = renameHeld(handle, target);
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (renamed) return Outcome::Done;
  // A reader holding the target open without delete sharing blocks the replace for a moment.
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ? Outcome::Busy : Outcome::Failed;
}

}  // namespace lockedfile
}  // namespace tavenor
