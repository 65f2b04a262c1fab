// The per-user data folder on Windows: Tavenor in the user's temporary folder, or that folder
// itself when Tavenor cannot be made there; the current folder when Windows names none.
#include "base/data_folder.h"

namespace tavenor {

std::u16string userDataFolder(Env& env) {
  const std::u16string temporary = env.userFolder();
  if (temporary.empty()) return u".";
  const std::u16string folder = temporary + u"Tavenor";
  return env.createFolders(folder) ? folder : temporary;
}

}  // namespace tavenor
