// One run of the host: the add-in object it created, the memory manager it handed over, and the
// calls made on it. Every string the add-in hands back is checked against the ledger and freed
// as the platform would free it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/host/memory_ledger.h"
#include "tools/host/object_calls.h"
#include "tools/host/report.h"

class HostSession {
 public:
  HostSession(const AddinExports& exports, Report& report) : exports_(exports), report_(report) {}

  // Creates the object of the class (the add-in's own class name when empty), hands it the
  // memory manager unless told not to, and calls Init. False when no object could be created.
  bool start(const std::string& className, bool giveMemoryManager, std::string& error);
  // Runs one call line (README.md); a line that cannot be run gives a record with "error".
  void run(const std::string& line);
  // Destroys the object if it still lives, reports the ledger and returns the exit code:
  // 0, 1 when a call could not be run, 3 on a leaked, twice freed or foreign string.
  int finish();

 private:
  using Tokens = std::vector<std::string>;
  enum class CallMode { Function, Procedure, NullResult };

  std::string method_;  // name of the call being run, for the parameter names in the report

  void callMethod(long index, const Tokens& args, CallMode mode);
  void callWithoutParams(const Tokens& args);
  // False when the name is no pseudo-call or its arguments are wrong.
  bool pseudoCall(const std::string& name, const Tokens& args);
  bool objectCall(const std::string& name, const Tokens& args);
  bool exportCall(const std::string& name, const Tokens& args);
  void reportLastError();
  // The report of a string the add-in returned; checks that it is host memory and frees it.
  ReportValue takeString(const char16_t* text);
  // Same for a text the add-in wrote into a variant.
  void takeVariant(const platform::Value& value);
  // The method number for a name through FindMethod; -1 and an error record when none.
  long methodIndex(const std::string& name);
  void fail(const std::string& reason);

  AddinExports exports_;
  Report& report_;
  MemoryLedger ledger_;
  std::shared_ptr<void> manager_;
  void* object_ = nullptr;
  size_t badStrings_ = 0;
  bool callFailed_ = false;
};
