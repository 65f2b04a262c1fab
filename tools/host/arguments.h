// The call language of the host: a call is one line, "Name arg arg ...", split at blanks outside
// double quotes. Inside quotes \" \\ \n \t and \uXXXX (one UTF-16 unit) are escapes.
// A typed argument becomes one platform variant (see README.md for the list of kinds).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "tools/host/platform_value.h"

// Splits a call line into tokens with the quotes removed; false and a reason when a quote is open
// or an escape is bad.
bool splitCall(const std::string& line, std::vector<std::string>& tokens, std::string& error);

// The parameter array of one call; owns every text and referenced variant it points to.
class ArgumentList {
 public:
  ArgumentList() = default;
  ArgumentList(const ArgumentList&) = delete;
  ArgumentList& operator=(const ArgumentList&) = delete;

  // Appends the variant for one typed token; false and a reason when the token is not valid.
  bool add(const std::string& token, std::string& error);
  platform::Value* data() { return params_.empty() ? nullptr : params_.data(); }
  long size() const { return static_cast<long>(params_.size()); }

 private:
  bool build(const std::string& token, platform::Value& value, std::string& error);

  std::vector<platform::Value> params_;
  std::deque<platform::Value> targets_;  // variants that ref: arguments point to
  std::deque<std::u16string> wideTexts_;
  std::deque<std::string> byteTexts_;
};
