// The errors of archive monitoring that callers tell apart, and the busy
// error that names who holds a folder's check lock.
#pragma once

#include <string>

#include "archive/records.h"
#include "base/error.h"

namespace tallyvane::archive {

const base::Error& ErrBusy();           // "a check is already running"
const base::Error& ErrNoFolder();        // "no watched folder by that name"
const base::Error& ErrNameTaken();       // "a watched folder with that name already exists"
const base::Error& ErrRecordDamaged();   // "the stored record of this folder is damaged"
const base::Error& ErrNotChecked();      // "this folder has not been checked yet"
const base::Error& ErrFolderGone();      // "the watched folder disappeared during the check"
const base::Error& ErrOnlineOnly();      // "the file is stored online only"
const base::Error& ErrChangedWhileRead();  // "it changed while it was being read"
// "lock held": the same sentinel as the platform's lock waits.
const base::Error& errLockHeld();

// The payload of a busy error: the folder's name and the holder record read
// from its check lock (zero when it could not be read).
struct BusyError {
  std::string Folder;
  LockInfo Holder;

  // "a check of %q is already running (started 5 Mar 09:30 from the
  // scheduled task)"; the part in brackets only when the start is known.
  std::string Error() const;
};

// A busy error that matches ErrBusy() and carries the payload for As<>.
base::Error MakeBusyError(BusyError busy);

// ErrRecordDamaged() wrapped with the reason: "the stored record of this
// folder is damaged: REASON".
base::Error damaged(const std::string& reason);

}  // namespace tallyvane::archive
