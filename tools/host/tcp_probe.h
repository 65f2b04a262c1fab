// One TCP connection attempt, timed, for the doctor's live check: it tells "nothing listens" and
// "the network drops it" apart from what HTTP then says. One file per OS.
#pragma once

#include <cstdint>
#include <string>

// Connects to host:port within timeoutMs and closes at once. True when connected; false and a
// short English reason ("connection refused", "timed out", ...) otherwise.
bool tcpConnect(const std::string& host, uint16_t port, int timeoutMs, std::string& error);
