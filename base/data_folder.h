// Where the driver keeps its files, and why there: the order in which the data folder is looked
// for, and the words the log gives for the choice. Built on the Env's calls alone, so that an Env
// of a test decides what the environment says and which folders exist.
#pragma once

#include <string>

#include "base/env.h"

namespace tavenor {

// The data folder among the candidates of env, in this order: TAVENOR_DATA when it is set, fits a
// Windows path, names a folder that exists or can be made and is secure (taken exactly as given,
// writable or not); the machine-wide folder when it can be made, is secure and can be written;
// the per-user folder. origin says why, in Russian for the log ("задана TAVENOR_DATA", "общая
// папка компьютера", ...), with the reason a folder was refused.
std::u16string resolveDataFolder(Env& env, std::u16string& origin);

// The per-user last resort, made when possible; always a path. Its rule is the system's own
// (data_folder_posix.cpp, data_folder_windows.cpp).
std::u16string userDataFolder(Env& env);

// What is wrong with a refused folder, in Russian for the log, naming it.
std::u16string folderRefusalText(const FolderRefusal& refusal);

}  // namespace tavenor
