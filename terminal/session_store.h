// The session file: one per endpoint and cash name in the data folder, so that a cash desk keeps
// its registration on the terminal across restarts. It holds the tokens (protected, bound to this
// machine), the terminal's identifier, the scheme that answered and the pinned HTTPS key, and, for
// support, the endpoint and cash name it belongs to (its name only hashes them).
//
// The client and the doctor read it through parseSessionFile alone, so that both take a file the
// same way. Reading never fails loudly: a value that is missing, of the wrong kind or could split a
// request's headers loads as none, and a damaged file as no session at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "terminal/endpoint.h"

namespace tavenor {

struct TerminalSession {
  std::string access;      // access token, the "accesstoken: " header
  std::string refresh;     // refresh token, sent with a revoke
  int64_t expires = 0;     // expiry of the access token, calendar seconds
  std::string terminalId;  // the "terminalId: " header, learnt from device information
  Scheme scheme = Scheme::Unknown;
  std::string pin;  // lower-case hex SHA-256 of the terminal's HTTPS public key; empty: none yet
};

// How a token stands in the file.
enum class StoredToken {
  None,      // no token
  Opened,    // protected on this machine, and opened
  NotOpened  // protected on another machine (or its key is gone), or plain from an older version
};

struct SessionFile {
  // What the client takes: the tokens opened, or as they stand when they do not open (files from
  // before tokens were protected hold them plainly); values that could split headers left out.
  TerminalSession session;
  StoredToken access = StoredToken::None;
  StoredToken refresh = StoredToken::None;
  // Where the file belongs; files of older versions lack them (port 0, no cash name).
  std::string host;
  int64_t port = 0;
  std::optional<std::string> cashName;
};

// The file's text read as a session file. False, and file untouched, when it is not a JSON object.
bool parseSessionFile(Env& env, std::string_view contents, SessionFile& file);

// The file's text for session at this endpoint and cash name. A token that cannot be protected is
// stored as none, never in the clear, and sets lost.
std::string sessionFileText(Env& env, const TerminalSession& session, std::u16string_view host, uint32_t port,
                            const std::string& cashName, bool& lost);

// The schemes an exchange of this session is tried over, in order: HTTPS alone once a key is
// pinned (whoever answers plain HTTP at the address proves nothing), the scheme known otherwise,
// and while none is known HTTP and then HTTPS.
std::vector<Scheme> schemesToTry(const TerminalSession& session);

}  // namespace tavenor
