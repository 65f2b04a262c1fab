/*
 * Copies argv as it is; output needs no preparation here.
 */
#include "tools/host/command_line.h"

std::vector<std::string> commandLineArguments(int argc, char** argv) { return {argv, argv + argc}; }

void prepareOutput(std::FILE*) {}
