#include "base/data_folder.h"

#include <cstdio>

#include "base/text.h"

namespace tavenor {

namespace {

// A value this long did not fit the buffer the environment is read into on Windows; it is
// treated as unset on every OS so that one setting means the same everywhere.
constexpr size_t MaxEnvironmentPath = 260;

// Why TAVENOR_DATA was passed over.
std::u16string environmentRefusal(const std::u16string& value) {
  if (value.size() >= MaxEnvironmentPath) return u"TAVENOR_DATA не используется: путь длиннее 259 символов";
  return u"TAVENOR_DATA не используется: папку «" + value +
         u"» не удалось создать (нет родительской папки, нет прав или это не папка)";
}

std::u16string modeText(uint32_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
  return utf8ToWide(text);
}

}  // namespace

std::u16string folderRefusalText(const FolderRefusal& refusal) {
  std::u16string text;
  switch (refusal.kind) {
    case FolderRefusal::Kind::None:
      return text;
    case FolderRefusal::Kind::Unchecked:
      text = u"папку «" + refusal.folder + u"» не удалось проверить";
      break;
    case FolderRefusal::Kind::OtherOwner:
      text = u"папка «" + refusal.folder + u"» принадлежит другому пользователю (uid " +
             utf8ToWide(std::to_string(refusal.owner)) + u")";
      break;
    case FolderRefusal::Kind::OthersWrite:
      text =
          u"в папку «" + refusal.folder + u"» могут писать другие пользователи (права " + modeText(refusal.mode) + u")";
      break;
  }
  if (!refusal.below.empty()) text += u", а в ней лежит папка «" + refusal.below + u"»";
  return text;
}

std::u16string resolveDataFolder(Env& env, std::u16string& origin) {
  std::u16string folder;
  std::u16string refusal;
  FolderRefusal unsafe;
  if (env.environmentVariable(u"TAVENOR_DATA", folder) && !folder.empty()) {
    if (folder.size() < MaxEnvironmentPath && env.createFolder(folder).ok()) {
      if (env.secureFolder(folder, unsafe)) {
        origin = u"задана TAVENOR_DATA";
        return folder;  // the value exactly as given, writable or not
      }
      // Anyone who can write there could plant a key or a session, or read ours: refused.
      refusal = u"TAVENOR_DATA не используется: " + folderRefusalText(unsafe) + u"; ";
    } else {
      refusal = environmentRefusal(folder) + u"; ";
    }
  }
  folder = env.machineDataFolder();
  if (!folder.empty() && env.createFolder(folder).ok()) {
    if (!env.secureFolder(folder, unsafe)) {
      origin = refusal + u"папка пользователя: общая папка компьютера не используется: " + folderRefusalText(unsafe);
      return userDataFolder(env);
    }
    if (env.probeWritable(folder)) {
      origin = refusal + u"общая папка компьютера";
      return folder;
    }
  }
  origin = refusal + u"папка пользователя: общая папка компьютера " + folder + u" недоступна для записи";
  return userDataFolder(env);
}

}  // namespace tavenor
