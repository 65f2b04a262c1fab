/*
 * Tells 32-bit from 64-bit program files by their headers and words the advice for a mismatch.
 * binaryBitness reads the first 64 bytes and, for a PE file, follows the offset stored there to
 * the machine field. bitnessAdvice compares the answer with OwnBitness and stays empty when they
 * match or the kind is unknown.
 */
#include "tools/host/binary_kind.h"

#include <cstdint>
#include <filesystem>
#include <fstream>

namespace {

// Built from the highest byte down, so the result does not depend on this machine's byte order:
// bytes 64 86 give 0x8664.
uint32_t little(const unsigned char* bytes, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

std::string binaryBitness(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  unsigned char head[64] = {};
  // A file shorter than 64 bytes counts as unknown, even with a known signature.
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return std::string();
  // ELF: the class byte says 32 or 64 bits.
  if (head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F')
    return head[4] == 1 ? "32-bit" : head[4] == 2 ? "64-bit" : std::string();
  // PE: "MZ", the offset of the PE header at 0x3C, then "PE\0\0" and the machine.
  if (head[0] != 'M' || head[1] != 'Z') return std::string();
  unsigned char pe[6] = {};
  in.seekg(little(head + 0x3C, 4));
  if (!in.read(reinterpret_cast<char*>(pe), sizeof pe) || pe[0] != 'P' || pe[1] != 'E' || pe[2] || pe[3])
    return std::string();
  const uint32_t machine = little(pe + 4, 2);
  return machine == 0x14C ? "32-bit" : machine == 0x8664 ? "64-bit" : std::string();
}

std::string bitnessAdvice(const std::string& path) {
  const std::string kind = binaryBitness(path);
  if (kind.empty() || kind == OwnBitness) return std::string();
#ifdef _WIN32
  const char* folders = sizeof(void*) == 8 ? "windows-x86_64\\tavenor.dll, or run windows-x86\\tavenor-host.exe"
                                           : "windows-x86\\tavenor.dll, or run windows-x86_64\\tavenor-host.exe";
#else
  const char* folders = "linux-x86_64/libtavenor.so";
#endif
  return std::string(": the file is a ") + kind + " library and this tavenor-host is a " + OwnBitness +
         " program; a process loads only libraries of its own bitness. Use " + folders +
         ". For a cash desk, the bitness of the platform's client program decides which file it needs, not the "
         "bitness of the operating system";
}
