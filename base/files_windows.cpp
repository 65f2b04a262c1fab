// Files and folders on Windows, through the wide-character API.
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdint>

#include "base/files.h"
#include "base/files_os.h"

namespace tavenor {

namespace {

std::wstring native(const std::u16string& path) { return std::wstring(path.begin(), path.end()); }

std::u16string fromNative(const wchar_t* text) {
  const std::wstring_view view(text);
  return std::u16string(view.begin(), view.end());
}

bool isDirectory(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool writeAll(HANDLE file, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = DWORD(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

}  // namespace

bool readWholeFile(const std::u16string& path, std::string& contents) {
  // Delete sharing too: a writer that has just renamed its temporary file over this one still
  // holds it open with delete access for a moment, and a reader refused then would take the file
  // for missing and a read-modify-write would drop what that writer wrote.
  const HANDLE file = CreateFileW(native(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  contents.clear();
  LARGE_INTEGER size = {};
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && uint64_t(size.QuadPart) < SIZE_MAX / 2) {
    contents.reserve(size_t(size.QuadPart));
  }
  char chunk[8192];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) contents.append(chunk, got);
  CloseHandle(file);
  return true;
}

bool writeFileAtomic(const std::u16string& path, const std::string& bytes) {
  const std::wstring target = native(path);
  const std::wstring temporary = target + L".tmp";
  // No sharing: a second writer cannot open the temporary file while the first holds it.
  const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // The data must be on the disk before the new name is, or a power cut can leave an empty file.
  const bool written = writeAll(file, bytes) && FlushFileBuffers(file);
  CloseHandle(file);
  if (!written) {
    DeleteFileW(temporary.c_str());
    return false;
  }
  if (os::renameFailureRequested()) return false;
  return MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool createFolder(const std::u16string& path) {
  const std::wstring folder = native(path);
  if (CreateDirectoryW(folder.c_str(), nullptr)) return true;
  return GetLastError() == ERROR_ALREADY_EXISTS && isDirectory(folder);
}

std::vector<std::u16string> listFiles(const std::u16string& folder) {
  std::vector<std::u16string> names;
  WIN32_FIND_DATAW found = {};
  const HANDLE search = FindFirstFileW(native(folder + u"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
      names.push_back(fromNative(found.cFileName));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

bool removeFile(const std::u16string& path) {
  return DeleteFileW(native(path).c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
}

namespace os {

bool environmentVariable(const char16_t* name, std::u16string& value) {
  const std::wstring key = native(name);
  std::wstring buffer(MAX_PATH, L'\0');
  SetLastError(ERROR_SUCCESS);
  DWORD length = GetEnvironmentVariableW(key.c_str(), buffer.data(), DWORD(buffer.size()));
  if (length >= buffer.size()) {  // too long for the buffer: the size it needs
    buffer.resize(length);
    length = GetEnvironmentVariableW(key.c_str(), buffer.data(), DWORD(buffer.size()));
    if (length >= buffer.size()) return false;
  }
  if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
  value.assign(buffer.begin(), buffer.begin() + length);
  return true;
}

std::u16string machineDataFolder() {
  wchar_t folder[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK) {
    return std::u16string();
  }
  return fromNative(folder) + u"\\Tavenor";
}

bool probeWritable(const std::u16string& folder) {
  const HANDLE probe = CreateFileW(native(folder + u"\\.w").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (probe == INVALID_HANDLE_VALUE) return false;
  CloseHandle(probe);
  return true;
}

std::u16string userDataFolder() {
  wchar_t temporary[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
  if (length == 0 || length > MAX_PATH) return u".";  // no temporary folder at all: the current one
  const std::u16string folder = fromNative(temporary) + u"Tavenor";
  return createFolder(folder) ? folder : fromNative(temporary);
}

bool appendToFile(const std::u16string& path, const std::string& bytes) {
  const HANDLE file = CreateFileW(native(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return true;
}

}  // namespace os

}  // namespace tavenor
