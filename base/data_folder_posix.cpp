// The per-user data folder on POSIX: $XDG_DATA_HOME/tavenor, else $HOME/.local/share/tavenor,
// else the same under the home folder of the user database (a service account started without
// HOME). Never a shared folder such as /tmp, where another user could plant links to our session
// and journal files: with no home at all, the machine-wide folder is named instead.
#include "base/data_folder.h"

namespace tavenor {

namespace {

// Only an absolute path is taken: a relative one would move with the platform's current folder.
bool absolutePath(const std::u16string& path) { return !path.empty() && path[0] == u'/'; }

}  // namespace

std::u16string userDataFolder(Env& env) {
  std::u16string base;
  if (!env.environmentVariable(u"XDG_DATA_HOME", base) || !absolutePath(base)) {
    std::u16string home;
    if (!env.environmentVariable(u"HOME", home) || !absolutePath(home)) home = env.userFolder();
    base = absolutePath(home) ? home + u"/.local/share" : std::u16string();
  }
  if (base.empty()) return env.machineDataFolder();
  const std::u16string folder = base + u"/tavenor";
  env.createFolders(folder);
  return folder;
}

}  // namespace tavenor
