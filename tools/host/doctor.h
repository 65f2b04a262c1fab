// tavenor-host doctor and support-bundle: what support needs to know about a cash desk, read from
// the add-in file, the data folder and (given an address) the terminal itself. Read-only: the
// doctor registers nothing, changes no file and writes no line to the driver's log.
#pragma once

#include <string>
#include <vector>

#include "tools/host/doctor_report.h"

struct DoctorOptions {
  DoctorLanguage language = DoctorLanguage::Russian;
  bool json = false;
  std::string addin;    // the add-in file; empty: the one beside this program
  std::string address;  // the terminal's address for a live check; empty: none
};

// Parses "[--lang ru|en] [--json] [--addin FILE] [ADDRESS]"; false on anything else.
bool parseDoctorOptions(const std::vector<std::string>& args, DoctorOptions& options, std::string* bundlePath);

// Everything the doctor found. live is set false when the live check found the terminal
// unreachable or not answering.
DoctorNode collectDoctor(const DoctorOptions& options, bool& liveOk);

// The command's entry points, given the arguments after the command's name. Exit codes: 0 fine,
// 1 the live check failed (doctor) or the bundle could not be written, 2 usage.
int runDoctor(const std::vector<std::string>& args, const std::string& program);
int runSupportBundle(const std::vector<std::string>& args, const std::string& program);

// The name a data-folder file gets inside the bundle: its own name with only letters, digits, '-',
// '_' and '.' kept and every ".." taken out, so that no unpacking tool can read a folder into it
// ("session-\..\evil.json" becomes "session-evil.json"); "file" when nothing is left.
std::string bundleEntryName(const std::string& fileName);

// A session file's text with its tokens removed ("access" and "refresh" emptied, other members
// kept); the input itself when it is no JSON object.
std::string sessionWithoutTokens(const std::string& content);
// Every form in which a session file's tokens could appear: as stored and, where this machine can
// open them, in the clear.
std::vector<std::string> sessionSecrets(const std::string& content);
