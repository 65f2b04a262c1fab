// The computer's short name as the operating system reports it, for the default cash name.
#pragma once

#include <string>

namespace tavenor {

// Windows: GetComputerNameW with room for 16 characters; Linux: gethostname cut to 15 bytes.
// Empty when the system cannot tell.
std::u16string computerName();

}  // namespace tavenor
