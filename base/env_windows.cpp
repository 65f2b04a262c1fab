// The real machine on Windows, through the wide-character API: the environment, files and folders,
// the locked replace, the clocks and the computer's name; a failure keeps its GetLastError code.
#include <windows.h>
#include <aclapi.h>
#include <shlobj.h>

#include <time.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/env_os.h"
#include "base/wide_text_windows.h"

namespace tavenor::os {

namespace {

bool isDirectory(const std::u16string& path) {
  const DWORD attributes = GetFileAttributesW(winText(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

HANDLE handleOf(const HeldFile& file) { return reinterpret_cast<HANDLE>(file.handle); }

// The SID of the process's user (TokenUser) or of the owner it gives new files (TokenOwner: the
// Administrators group for an elevated administrator); empty when the token cannot be read.
std::vector<BYTE> tokenSid(TOKEN_INFORMATION_CLASS which) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, which, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  const bool read = size > 0 && GetTokenInformation(token, which, buffer.data(), size, &size);
  CloseHandle(token);
  if (!read) return {};
  PSID sid = which == TokenUser ? reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid
                                : reinterpret_cast<TOKEN_OWNER*>(buffer.data())->Owner;
  const DWORD length = GetLengthSid(sid);
  const BYTE* bytes = static_cast<const BYTE*>(sid);
  return std::vector<BYTE>(bytes, bytes + length);
}

// Whether the open file's owner is this process's user (or the owner it gives its own files).
// False when the owner cannot be read: such a file is not taken as ours.
bool ownedByThisUser(HANDLE file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS)
    return false;
  bool ours = false;
  for (TOKEN_INFORMATION_CLASS which : {TokenUser, TokenOwner}) {
    std::vector<BYTE> sid = tokenSid(which);
    if (!sid.empty() && owner && EqualSid(owner, sid.data())) ours = true;
  }
  LocalFree(descriptor);
  return ours;
}

// The reason of the last call's GetLastError.
Status lastError() { return Status::fromOsError(int32_t(GetLastError())); }

// Another writer holds the file, or raced us: worth another try.
Status busy(DWORD error) { return Status(Status::Reason::InUse, int32_t(error)); }

// Why a file could not be opened to be written. Windows answers "access denied" also when a
// folder stands under the file's name, which no right to write would change.
Status openFailure(const std::u16string& path) {
  const DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED && isDirectory(path)) return Status(Status::Reason::Other, int32_t(error));
  return Status::fromOsError(int32_t(error));
}

Status busyOrFailed(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_FILE_NOT_FOUND
             ? busy(error)
             : Status::fromOsError(int32_t(error));
}

// Renames the still-open file, so that no other writer can take the temporary name between our
// last write and the replace (which a close followed by MoveFileEx would allow).
bool renameHeld(HANDLE handle, const std::u16string& target) {
  const size_t nameBytes = target.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(offsetof(FILE_RENAME_INFO, FileName) + nameBytes + sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = DWORD(nameBytes);
  memcpy(info->FileName, winText(target), nameBytes + sizeof(wchar_t));
  return SetFileInformationByHandle(handle, FileRenameInfo, info, DWORD(buffer.size())) != 0;
}

}  // namespace

bool environmentVariable(const char16_t* name, std::u16string& value) {
  const std::u16string key = name;
  std::wstring buffer(MAX_PATH, L'\0');
  SetLastError(ERROR_SUCCESS);
  DWORD length = GetEnvironmentVariableW(winText(key), buffer.data(), DWORD(buffer.size()));
  if (length >= buffer.size()) {  // too long for the buffer: the size it needs
    buffer.resize(length);
    length = GetEnvironmentVariableW(winText(key), buffer.data(), DWORD(buffer.size()));
    if (length >= buffer.size()) return false;
  }
  if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
  value = fromWinText(buffer.data(), length);
  return true;
}

std::u16string machineDataFolder() {
  wchar_t folder[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) {
    return std::u16string();
  }
  return fromWinText(folder) + u"\\Tavenor";
}

std::u16string userFolder() {
  wchar_t temporary[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
  if (length == 0 || length > MAX_PATH) return std::u16string();
  return fromWinText(temporary);
}

// The machine folder is one for all the users of the computer by design (cash desks of one
// terminal server share it; the tokens are sealed for the machine): no user is refused it.
bool secureFolder(const std::u16string&, FolderRefusal& refusal) {
  refusal = FolderRefusal();
  return true;
}

bool probeWritable(const std::u16string& folder) {
  const HANDLE probe = CreateFileW(winText(folder + u"\\.w"), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  CloseHandle(probe);
  return true;
}

Status readWholeFile(const std::u16string& path, std::string& contents) {
  // Delete sharing too: a writer that has just renamed its temporary file over this one still
  // holds it open with delete access for a moment, and a reader refused then would take the file
  // for missing and a read-modify-write would drop what that writer wrote.
  const HANDLE file = CreateFileW(winText(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lastError();
  contents.clear();
  LARGE_INTEGER size = {};
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && uint64_t(size.QuadPart) < SIZE_MAX / 2) {
    contents.reserve(size_t(size.QuadPart));
  }
  char chunk[8192];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) contents.append(chunk, got);
  CloseHandle(file);
  return Status();
}

// The machine folder is shared by design (secureFolder): a file is not refused for its owner.
Status readOwnFile(const std::u16string& path, std::string& contents) { return readWholeFile(path, contents); }

Status appendToFile(const std::u16string& path, const std::string& bytes) {
  const HANDLE file = CreateFileW(winText(path), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return openFailure(path);
  DWORD written = 0;
  WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return Status();
}

// Writes all the bytes with one call and, when asked, flushes them; the reason when either fails.
Status writeOnce(HANDLE file, const std::string& bytes, bool flush) {
  DWORD written = 0;
  if (bytes.size() > MAXDWORD) return Status(Status::Reason::Other, ERROR_INVALID_PARAMETER);
  if (!WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr)) return lastError();
  if (written != bytes.size()) return Status(Status::Reason::Other, 0);  // a short write carries no reason
  if (flush && !FlushFileBuffers(file)) return lastError();
  return Status();
}

Status appendRecord(const std::u16string& path, const std::string& bytes, bool flush) {
  const HANDLE file = CreateFileW(winText(path), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return openFailure(path);
  // One write: a kill can tear the record only at its end, which the reader recognises.
  const Status stored = writeOnce(file, bytes, flush);
  CloseHandle(file);
  return stored;
}

Status createFolder(const std::u16string& path) {
  if (CreateDirectoryW(winText(path), nullptr)) return Status();
  const DWORD error = GetLastError();
  if (error != ERROR_ALREADY_EXISTS) return Status::fromOsError(int32_t(error));
  return isDirectory(path) ? Status() : Status(Status::Reason::Other, int32_t(error));
}

std::vector<std::u16string> listFiles(const std::u16string& folder) {
  std::vector<std::u16string> names;
  WIN32_FIND_DATAW found = {};
  const HANDLE search = FindFirstFileW(winText(folder + u"\\*"), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
      names.push_back(fromWinText(found.cFileName));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

Status createFolders(const std::u16string& path) {
  // The folders above first, each where it is missing; a drive or share root refuses harmlessly.
  for (size_t at = path.find_first_of(u"\\/", 1); at != std::u16string::npos; at = path.find_first_of(u"\\/", at + 1))
    CreateDirectoryW(winText(path.substr(0, at)), nullptr);
  return createFolder(path);
}

Status removeFile(const std::u16string& path) {
  return DeleteFileW(winText(path)) || GetLastError() == ERROR_FILE_NOT_FOUND ? Status() : lastError();
}

Status holdFile(const std::u16string& path, HeldFile& file) {
  // Readers may look; no other writer may open it while we hold it (so emptying it on opening
  // never takes anything from a writer at work).
  // Created new, so that it is certainly ours. The machine folder is shared by the users of the
  // computer: a file that exists already is another writer's (held: busy), or was left by a writer
  // that ended; it is taken over only when this user owns it, never one another user left there.
  const DWORD access = GENERIC_WRITE | DELETE | READ_CONTROL;
  HANDLE handle = CreateFileW(winText(path), access, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return busyOrFailed(GetLastError());
    handle = CreateFileW(winText(path), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return busyOrFailed(GetLastError());
    if (!ownedByThisUser(handle)) {
      // Removed once it is closed, where the folder's rights let us; the next try creates our own.
      FILE_DISPOSITION_INFO drop = {TRUE};
      const bool dropped = SetFileInformationByHandle(handle, FileDispositionInfo, &drop, sizeof drop);
      const Status refused = dropped ? busy(0) : lastError();
      CloseHandle(handle);
      return refused;
    }
    SetEndOfFile(handle);  // what a writer that ended left in it is no part of our contents
  }
  file.handle = reinterpret_cast<intptr_t>(handle);
  return Status();
}

void releaseFile(HeldFile& file) { CloseHandle(handleOf(file)); }

Status replaceWithHeld(HeldFile& file, const std::string& bytes, const std::u16string& /*heldPath*/,
                       const std::u16string& target, bool flush) {
  const HANDLE handle = handleOf(file);
  const Status stored = writeOnce(handle, bytes, flush);
  if (!stored) {
    FILE_DISPOSITION_INFO drop = {TRUE};
    SetFileInformationByHandle(handle, FileDispositionInfo, &drop, sizeof drop);
    CloseHandle(handle);
    return stored;
  }
  const bool renamed = renameHeld(handle, target);
  const DWORD error = GetLastError();
  CloseHandle(handle);
  if (renamed) return Status();
  // A reader holding the target open without delete sharing blocks the replace for a moment.
  return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ? busy(error)
                                                                          : Status::fromOsError(int32_t(error));
}

int64_t nowSeconds() { return int64_t(_time64(nullptr)); }

uint64_t tickMs() { return GetTickCount64(); }

LocalTime localTimeNow() {
  SYSTEMTIME local = {};
  GetLocalTime(&local);
  return LocalTime{local.wYear,   local.wMonth,  local.wDay,         local.wHour,
                   local.wMinute, local.wSecond, local.wMilliseconds};
}

void sleepMs(uint32_t milliseconds) { Sleep(milliseconds); }

bool localFieldsToSeconds(std::tm& fields, int64_t& seconds) {
  // The 32-bit C runtime's mktime stops in January 2038; the 64-bit one does not.
  const __time64_t converted = _mktime64(&fields);
  if (converted == -1) return false;
  seconds = int64_t(converted);
  return true;
}

std::u16string computerName() {
  wchar_t name[16] = {};
  DWORD size = 16;
  if (!GetComputerNameW(name, &size)) return std::u16string();
  return fromWinText(name, size);
}

}  // namespace tavenor::os

namespace tavenor {

Status Status::fromOsError(int32_t error) {
  switch (DWORD(error)) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return Status(Reason::NoSpace, error);
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return Status(Reason::NoRights, error);
    // Another process opened the file without sharing it (an antivirus, a backup, an editor), or
    // locked the part of it we write.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return Status(Reason::InUse, error);
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return Status(Reason::NotFound, error);
    default:
      return Status(Reason::Other, error);
  }
}

}  // namespace tavenor
