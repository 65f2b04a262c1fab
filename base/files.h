// The data directory and file storage. Paths are wide text; the OS file layer converts them at
// its edge. Callers append names to DataDirectory::path() with PathSeparator.
#pragma once

#include <string>
#include <vector>

namespace tavenor {

#ifdef _WIN32
constexpr char16_t PathSeparator = u'\\';
#else
constexpr char16_t PathSeparator = u'/';
#endif

class DataDirectory {
 public:
  // The data directory, resolved once per process under the data-directory lock and then cached:
  // TAVENOR_DATA, then the machine-wide folder, then a per-user fallback. Never fails.
  static std::u16string path();
  // Why path() is the folder it is, in Russian for the log ("задана TAVENOR_DATA", "общая папка
  // компьютера", ...), including why TAVENOR_DATA was passed over when it was set. Resolves the
  // path first if needed.
  static std::u16string origin();
  // Forgets the cached path so that tests can resolve it again. Not for production code.
  static void resetForTest();
};

// True and the whole file in contents when it could be opened; false and contents untouched
// when it could not. A read error midway still returns true with what was read.
bool readWholeFile(const std::u16string& path, std::string& contents);
// Replaces the file through path + ".tmp" and a rename, flushing the data first. False when the
// bytes are not under the final name; the old file is then unchanged. A second writer that finds
// the temporary file held by another fails.
bool writeFileAtomic(const std::u16string& path, const std::string& bytes);
// Creates a folder (the parent must exist); true when it exists afterwards. POSIX mode 0700.
bool createFolder(const std::u16string& path);
// Names of the plain files directly in a folder (no sub-folders, no links), in no set order;
// empty when the folder cannot be read.
std::vector<std::u16string> listFiles(const std::u16string& folder);
// Deletes one file; false when it is not gone.
bool removeFile(const std::u16string& path);

}  // namespace tavenor
