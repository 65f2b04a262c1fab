// What kind of program file an add-in is, read from its header, so that a load that failed for the
// wrong bitness can say so: Windows reports it only as error 193, Linux as "wrong ELF class".
#pragma once

#include <string>

// "32-bit" or "64-bit" for a PE or ELF file of x86 or x86-64; empty when the file cannot be read
// or is neither.
std::string binaryBitness(const std::string& path);

// This program's own bitness, in the same words.
constexpr const char* OwnBitness = sizeof(void*) == 8 ? "64-bit" : "32-bit";

// The explanation added to a failed load when the file is of the other bitness; empty otherwise.
// The platform client's bitness decides which add-in file a cash desk needs, not the system's.
std::string bitnessAdvice(const std::string& path);
