// A small writer for the JSON answers of the emulator. The emulator only ever produces JSON (its
// requests carry query parameters), so it needs no parser.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavenor::emulator {

// The text of `value` escaped for use between JSON quotes (no quotes added). Bytes of 0x80 and
// above pass unchanged, so UTF-8 text stays UTF-8.
std::string jsonEscape(std::string_view value);

// Builds one JSON document in order. Commas are placed automatically; the caller pairs every
// begin with its end and puts a key before every value inside an object.
class JsonWriter {
 public:
  JsonWriter& beginObject();
  JsonWriter& endObject();
  JsonWriter& beginArray();
  JsonWriter& endArray();
  JsonWriter& key(std::string_view name);
  JsonWriter& str(std::string_view value);
  JsonWriter& num(long long value);
  JsonWriter& boolean(bool value);
  // A value that is already JSON text.
  JsonWriter& raw(std::string_view json);

  // Shorthands for a key followed by its value.
  JsonWriter& str(std::string_view name, std::string_view value) { return key(name).str(value); }
  JsonWriter& num(std::string_view name, long long value) { return key(name).num(value); }
  JsonWriter& boolean(std::string_view name, bool value) { return key(name).boolean(value); }

  const std::string& text() const { return out_; }

 private:
  void separate();
  void open(char bracket);
  void close(char bracket);

  std::string out_;
  std::vector<bool> hasItems_;
  bool afterKey_ = false;
};

}  // namespace tavenor::emulator
