// Output of the host: one record per call, either as readable text or as one JSON object per
// line (format in README.md). JSON output is pure ASCII: every other character is a \u escape.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/host/platform_value.h"

// A JSON value and its readable form side by side.
struct ReportValue {
  std::string json;
  std::string text;
};

ReportValue reportNumber(long long number);
ReportValue reportBool(bool flag);
ReportValue reportText(std::u16string_view text);         // a JSON string
ReportValue reportNullableText(const char16_t* text);     // null for a null pointer
ReportValue reportVariant(const platform::Value& value);  // {"type":..,"value":..}
ReportValue reportObject(const std::vector<std::pair<std::string, ReportValue>>& members);
ReportValue reportList(const std::vector<ReportValue>& elements);

class Report {
 public:
  Report(std::FILE* out, bool json) : out_(out), json_(json) {}

  // Starts the record of one call.
  void begin(const std::string& call, const std::vector<std::string>& args);
  void field(const std::string& key, const ReportValue& value);
  void end();

 private:
  std::FILE* out_;
  bool json_;
  std::string line_;
  bool open_ = false;
};
