/*
 * Builds JSON text in one output string. Values, keys and opening brackets pass through
 * separate(), which uses a stack of open containers to place the commas. Callers must pair begin
 * and end calls and give each key one value, as nothing here checks the order.
 */
#include "json_writer.h"

#include <cstdio>

namespace tavenor::emulator {

std::string jsonEscape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned char>(c));
          out += buffer;
        } else {
          out += c;
        }
    }
  }
  return out;
}

void JsonWriter::separate() {
  // A value right after its key takes no comma; key() has already placed the one before the pair.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!hasItems_.empty()) {
    if (hasItems_.back()) out_ += ',';
    hasItems_.back() = true;
  }
}

void JsonWriter::open(char bracket) {
  separate();
  out_ += bracket;
  // Pushed after separate(), so that call marks the outer container as having an item.
  hasItems_.push_back(false);
}

void JsonWriter::close(char bracket) {
  out_ += bracket;
  if (!hasItems_.empty()) hasItems_.pop_back();
}

JsonWriter& JsonWriter::beginObject() {
  open('{');
  return *this;
}
JsonWriter& JsonWriter::endObject() {
  close('}');
  return *this;
}
JsonWriter& JsonWriter::beginArray() {
  open('[');
  return *this;
}
JsonWriter& JsonWriter::endArray() {
  close(']');
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  out_ += '"';
  out_ += jsonEscape(name);
  out_ += "\":";
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::str(std::string_view value) {
  separate();
  out_ += '"';
  out_ += jsonEscape(value);
  out_ += '"';
  return *this;
}

JsonWriter& JsonWriter::num(long long value) {
  separate();
  out_ += std::to_string(value);
  return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
  return *this;
}

// The text is not escaped or checked, so it must be one complete JSON value.
JsonWriter& JsonWriter::raw(std::string_view json) {
  separate();
  out_ += json;
  return *this;
}

}  // namespace tavenor::emulator
