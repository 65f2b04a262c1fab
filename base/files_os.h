// What the portable storage code asks of the operating system; one implementation per OS
// (files_posix.cpp, files_windows.cpp). Paths are wide text and converted only inside these.
#pragma once

#include <string>

namespace tavenor::os {

// The variable's value; false when it is not set.
bool environmentVariable(const char16_t* name, std::u16string& value);
// The machine-wide data folder for all users (without creating it); empty when unknown.
std::u16string machineDataFolder();
// Whether a file can be created in the folder, using a probe file ".w" that is removed at once.
bool probeWritable(const std::u16string& folder);
// The per-user last resort, created when possible. Always a path.
std::u16string userDataFolder();
// Appends the bytes with one write at the end of the file, creating it when missing, while other
// writers may have it open too. False when the file could not be opened.
bool appendToFile(const std::u16string& path, const std::string& bytes);

// Whether a test has asked the next renames to fail.
bool renameFailureRequested();

}  // namespace tavenor::os
