// The program's arguments as UTF-8 texts, whatever the OS passes.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

std::vector<std::string> commandLineArguments(int argc, char** argv);
// Prepares standard output for UTF-8 bytes written as they are.
void prepareOutput(std::FILE* out);
