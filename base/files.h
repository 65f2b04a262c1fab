// The data directory and file storage. Paths are wide text; the OS file layer converts them at
// its edge. Callers append names to DataDirectory::path() with PathSeparator.
#pragma once

#include <string>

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

}  // namespace tavenor
