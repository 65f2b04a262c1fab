// The per-OS half of updateFileLocked: holding the temporary file exclusively and replacing the
// target with it. Used only by locked_update.cpp (and its plain lock, FileLock).
#pragma once

#include <cstdint>
#include <string>

namespace tavenor {
namespace lockedfile {

enum class Outcome { Done, Busy, Failed };

// An open, exclusively held temporary file (a descriptor or a HANDLE).
struct TempFile {
  intptr_t handle = -1;
};

// Opens and locks the temporary file. Busy when another writer holds it.
Outcome acquire(const std::u16string& tmpPath, TempFile& file);
// Gives the held file up without replacing anything (the update could not be built).
void release(TempFile& file);
// Writes bytes to the held file, flushes it, releases it and renames it over target. Busy when a
// writer raced the replace and the whole update must be done again; the file is released in
// every case.
Outcome replace(TempFile& file, const std::string& bytes, const std::u16string& tmpPath,
                const std::u16string& target);

}  // namespace lockedfile
}  // namespace tavenor
