// Hooks that let the unit tests reach failure paths and fixed clocks that a real machine only
// shows by accident. Production code never calls them; each defaults to the real behaviour.
#pragma once

#include <string>

#include "base/clock.h"

namespace tavenor {

// Replaces the machine-wide candidate of DataDirectory (empty text restores the real folder).
void setMachineFolderForTest(const std::u16string& folder);
// While set, the rename step of writeFileAtomic fails as a locked or read-only target would.
void setRenameFailureForTest(bool fail);
// Replaces the clock of the driver log (nullptr restores the real local time).
void setLogClockForTest(LocalTime (*clock)());

}  // namespace tavenor
