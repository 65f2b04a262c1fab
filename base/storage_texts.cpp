#include "base/storage_texts.h"

namespace tavenor {

StorageAdvice storageAdvice(const Status& status) {
  switch (status.reason()) {
    case Status::Reason::NoSpace:
      return {u"на диске нет места", u"Освободите место на диске"};
    case Status::Reason::NoRights:
      return {u"нет права записи в эту папку",
              u"Дайте пользователю, под которым работает программа, право записи в эту папку"};
    case Status::Reason::InUse:
      // Another window of the program that kept its lock, or (on Windows) an antivirus or a
      // backup that opened the file without sharing it: both let go by themselves.
      return {u"файл занят другим процессом", u"Подождите несколько секунд"};
    default:
      return {};
  }
}

}  // namespace tavenor
