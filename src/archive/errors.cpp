/*
 * Defines the archive's sentinel errors as function-local statics, so each accessor hands back one
 * lasting object that callers can match with Is. It also builds the busy error's text from its
 * payload and wraps it so it still matches ErrBusy(), and wraps ErrRecordDamaged() with a reason.
 */
#include "archive/errors.h"

#include "archive/texts.h"
#include "base/format.h"
#include "platform/locks.h"

namespace tallyvane::archive {
const base::Error& ErrBusy() {
  // A function-local static is built once, on the first call, even when threads race, and
  // returning a reference keeps one identity to match against.
  static const base::Error e = base::Error::Sentinel("a check is already running");
  return e;
}
const base::Error& ErrNoFolder() {
  static const base::Error e = base::Error::Sentinel("no watched folder by that name");
  return e;
}
const base::Error& ErrNameTaken() {
  static const base::Error e = base::Error::Sentinel("a watched folder with that name already exists");
  return e;
}
const base::Error& ErrRecordDamaged() {
  static const base::Error e = base::Error::Sentinel("the stored record of this folder is damaged");
  return e;
}
const base::Error& ErrNotChecked() {
  static const base::Error e = base::Error::Sentinel("this folder has not been checked yet");
  return e;
}
const base::Error& ErrFolderGone() {
  static const base::Error e = base::Error::Sentinel("the watched folder disappeared during the check");
  return e;
}
const base::Error& ErrOnlineOnly() {
  static const base::Error e = base::Error::Sentinel("the file is stored online only");
  return e;
}
const base::Error& ErrChangedWhileRead() {
  static const base::Error e = base::Error::Sentinel("it changed while it was being read");
  return e;
}
// Forwards to the platform's sentinel, so a lock wait's error and this one match the same object.
const base::Error& errLockHeld() { return platform::ErrLockHeld(); }

std::string BusyError::Error() const {
  std::string text = Folder.empty() ? std::string("a check is already running")
                                    : "a check of " + base::Quote(Folder) + " is already running";
  // A zero Since means the holder record could not be read, so no bracket is added; with Via
  // "scheduled task" the text ends " (started TIME from the scheduled task)".
  if (!IsZero(Holder.Since)) {
    text += " (started " + formatShortTime(Holder.Since);
    if (!Holder.Via.empty()) text += " from the " + Holder.Via;
    text += ")";
  }
  return text;
}

base::Error MakeBusyError(BusyError busy) {
  // The text is taken before busy is moved into the wrap, so it never reads a moved-from payload.
  std::string text = busy.Error();
  return base::Error::TypedWrap(std::move(text), std::move(busy), ErrBusy());
}

base::Error damaged(const std::string& reason) {
  // Keeping ErrRecordDamaged() as the cause lets the longer message still match the sentinel.
  return base::Error::WithCause(ErrRecordDamaged().Message() + ": " + reason,
                                ErrRecordDamaged());
}

}  // namespace tallyvane::archive
