// A minimal ZIP archive writer: stored entries (no compression), UTF-8 names, one archive in
// memory. Enough for a support bundle of text files; any unzip tool and Windows Explorer open it.
#pragma once

#include <cstdint>
#include <string>

class ZipWriter {
 public:
  // Adds a file; name uses '/' between folders. Archives stay below 4 GiB (no ZIP64).
  void add(const std::string& name, const std::string& contents);
  // The whole archive: local entries, central directory, end record.
  std::string finish() const;

 private:
  std::string entries_;
  std::string directory_;
  uint16_t count_ = 0;
};

uint32_t crc32(const std::string& bytes);
