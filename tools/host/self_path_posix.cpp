/*
 * Finds the program's folder through the /proc/self/exe link and names the add-in library.
 */
#include <unistd.h>

#include "tools/host/self_path.h"

std::string executableFolder() {
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return std::string();
  // readlink adds no terminating zero, so the returned length sets the string's end.
  std::string path(buffer, size_t(length));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

const char* addinFileName() { return "libtavenor.so"; }
