/*
 * Builds the archive in two strings that grow in step: each add puts a header, name and contents
 * into entries_ and a matching record into directory_. finish joins them and appends the end
 * record without changing either, so it can be called repeatedly.
 */
#include "tools/host/zip_writer.h"

#include <ctime>

namespace {

void put16(std::string& out, uint32_t value) {
  out += char(value & 0xFF);
  out += char((value >> 8) & 0xFF);
}

// Low half first, giving little-endian order: 0x04034b50 is stored as 50 4B 03 04.
void put32(std::string& out, uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

// The archive's entries carry the local time of writing in MS-DOS form.
void dosTime(uint16_t& time, uint16_t& date) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  // Seconds are kept in steps of two: 13:45:30 packs 13, 45 and 15 into 0x6DAF.
  time = uint16_t((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  // tm_year counts from 1900 but DOS dates from 1980, and tm_mon starts at 0.
  date = uint16_t(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
}

// The flag bit that marks entry names as UTF-8.
constexpr uint16_t Utf8Names = 0x0800;

}  // namespace

uint32_t crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    // The subtraction yields all ones when the low bit is set and zero otherwise, so the
    // polynomial is applied without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void ZipWriter::add(const std::string& name, const std::string& contents) {
  uint16_t time = 0, date = 0;
  dosTime(time, date);
  // The offset must be read before entries_ grows, as it is where this header will start.
  const uint32_t crc = crc32(contents), size = uint32_t(contents.size()), offset = uint32_t(entries_.size());
  std::string header;
  put32(header, 0x04034b50);
  put16(header, 20);  // version needed
  put16(header, Utf8Names);
  put16(header, 0);  // stored
  put16(header, time);
  put16(header, date);
  put32(header, crc);
  put32(header, size);
  put32(header, size);
  put16(header, uint16_t(name.size()));
  put16(header, 0);
  entries_ += header + name + contents;

  // Time, checksum, sizes and name repeat the local header and must agree with it.
  put32(directory_, 0x02014b50);
  put16(directory_, 20);  // made by
  put16(directory_, 20);
  put16(directory_, Utf8Names);
  put16(directory_, 0);
  put16(directory_, time);
  put16(directory_, date);
  put32(directory_, crc);
  put32(directory_, size);
  put32(directory_, size);
  put16(directory_, uint16_t(name.size()));
  put16(directory_, 0);  // extra
  put16(directory_, 0);  // comment
  put16(directory_, 0);  // disk
  put16(directory_, 0);  // internal attributes
  put32(directory_, 0);  // external attributes
  put32(directory_, offset);
  directory_ += name;
  ++count_;
}

std::string ZipWriter::finish() const {
  std::string end;
  put32(end, 0x06054b50);
  put16(end, 0);
  put16(end, 0);
  put16(end, count_);
  put16(end, count_);
  put32(end, uint32_t(directory_.size()));
  // The directory follows the entries directly, so their total size is its offset.
  put32(end, uint32_t(entries_.size()));
  put16(end, 0);
  return entries_ + directory_ + end;
}
