/*
 * Fills a Progress record and passes copies of it to the callback. The counting calls (file,
 * fileDone, addBytes) update the record and then ask maybe, which sends at most once every 250 ms.
 * A phase change always sends. emit stamps each copy with the elapsed time, the byte rate and a
 * remaining-time estimate, and leaves the record that is still being counted unchanged.
 */
#include "archive/progress.h"

namespace tallyvane::archive {

void WriteJson(base::JsonWriter& w, const Progress& p) {
  w.BeginObject();
  w.Key("phase").String(p.Phase);
  w.Key("filesDone").Int(p.FilesDone);
  w.Key("filesTotal").Int(p.FilesTotal);
  w.Key("bytesDone").Int(p.BytesDone);
  w.Key("bytesTotal").Int(p.BytesTotal);
  // When no file is current, the key is left out of the JSON entirely.
  if (!p.CurrentFile.empty()) w.Key("currentFile").String(p.CurrentFile);
  w.Key("bytesPerSecond").Double(p.BytesPerSec);
  w.Key("remainingNs").Int(p.Remaining);
  w.Key("elapsedNs").Int(p.Elapsed);
  w.EndObject();
}

progressTracker::progressTracker(ProgressFunc fn, std::string phase)
    : fn_(std::move(fn)), started_(Clock::now()) {
  p_.Phase = std::move(phase);
  p_.Remaining = -1;
}

void progressTracker::phase(std::string name) {
  p_.Phase = std::move(name);
  emit();
}

void progressTracker::file(const std::string& rel) {
  p_.CurrentFile = rel;
  maybe();
}

void progressTracker::fileDone() {
  ++p_.FilesDone;
  // The total grows to keep pace when more files finish than were expected, so done never exceeds
  // total.
  if (p_.FilesTotal < p_.FilesDone) p_.FilesTotal = p_.FilesDone;
  maybe();
}

void progressTracker::addBytes(int64_t n) {
  p_.BytesDone += n;
  maybe();
}

void progressTracker::maybe() {
  if (!fn_) return;
  if (last_ && Clock::now() - *last_ < std::chrono::milliseconds(250)) return;
  emit();
}

void progressTracker::emit() {
  auto now = Clock::now();
  // The time is stamped even when there is no callback, so the 250 ms window always runs from the
  // last emit.
  last_ = now;
  if (!fn_) return;
  Progress copy = p_;
  auto elapsed = now - started_;
  copy.Elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
  double secs = std::chrono::duration<double>(elapsed).count();
  if (secs > 0) copy.BytesPerSec = static_cast<double>(copy.BytesDone) / secs;
  copy.Remaining = -1;
  // An estimate is given only after one second and while done ≤ total. For example, 100 MB done in
  // 2 s is 50 MB/s; with 300 MB left that gives 6 s, or 6e9 ns.
  if (secs >= 1 && copy.BytesPerSec > 0 && copy.BytesDone <= copy.BytesTotal) {
    copy.Remaining =
        static_cast<int64_t>(static_cast<double>(copy.BytesTotal - copy.BytesDone) /
                             copy.BytesPerSec * 1e9);
  }
  fn_(std::move(copy));
}

}  // namespace tallyvane::archive
