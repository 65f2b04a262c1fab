// What the real machine's Env (env.cpp) asks of the operating system; one implementation per OS,
// env_posix.cpp and env_windows.cpp. Paths are wide text and converted only inside those files.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/env.h"
#include "base/status.h"

namespace tavenor::os {

// The machine's folders and environment, as Env declares them.
bool environmentVariable(const char16_t* name, std::u16string& value);
std::u16string machineDataFolder();
std::u16string userFolder();
bool probeWritable(const std::u16string& folder);
bool secureFolder(const std::u16string& folder, FolderRefusal& refusal);

// Storage, as Env declares it.
Status readWholeFile(const std::u16string& path, std::string& contents);
Status readOwnFile(const std::u16string& path, std::string& contents);
Status appendToFile(const std::u16string& path, const std::string& bytes);
Status appendRecord(const std::u16string& path, const std::string& bytes, bool flush);
Status createFolder(const std::u16string& path);
Status createFolders(const std::u16string& path);
std::vector<std::u16string> listFiles(const std::u16string& folder);
Status removeFile(const std::u16string& path);

// The two halves of a locked replace. A failure with the reason InUse means another writer holds
// the file, or raced us: worth trying again until the wait runs out; any other is final.
// An open, exclusively held file (a descriptor or a HANDLE).
struct HeldFile {
  intptr_t handle = -1;
};
// Opens and locks path (created when missing, never truncated before it is held).
Status holdFile(const std::u16string& path, HeldFile& file);
// Gives the held file up without replacing anything.
void releaseFile(HeldFile& file);
// Writes bytes to the held file (replacing what it held), flushes it and renames it over target
// without giving it up first, then makes the new name durable (flush false: neither flush). The
// file is released in every case; on failure its name is removed (InUse: a reader blocked the
// rename for a moment).
Status replaceWithHeld(HeldFile& file, const std::string& bytes, const std::u16string& heldPath,
                       const std::u16string& target, bool flush = true);

// Clocks, as Env declares them.
int64_t nowSeconds();
uint64_t tickMs();
LocalTime localTimeNow();
void sleepMs(uint32_t milliseconds);
// The local calendar fields as seconds, as mktime reads them (out-of-range fields carried,
// tm_isdst -1 lets the time-zone rules decide), 64-bit on every target. False when it fails.
bool localFieldsToSeconds(std::tm& fields, int64_t& seconds);

// The computer, as Env declares it.
std::u16string computerName();

}  // namespace tavenor::os
