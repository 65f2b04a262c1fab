// Where this program's own file is, so that the doctor finds the add-in shipped beside it.
#pragma once

#include <string>

// The folder of the running executable (UTF-8, no trailing separator); empty when unknown.
std::string executableFolder();
// The add-in's file name on this OS.
const char* addinFileName();
