// The sentences archive monitoring shows people: check and build messages,
// notification titles and bodies, the detail of a possibly corrupted file,
// and the count, size and local time formats they use. Counts are grouped
// with ","; sizes go in steps of 1000; months are English whatever the
// locale.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "archive/records.h"

namespace tallyvane::archive {

// 1234567 -> "1,234,567"; a negative number is written without separators.
std::string formatCount(int64_t n);
// "0 bytes", "1 byte", "999 bytes", "1.0 kB", "1.5 MB" ... up to EB.
std::string formatBytes(int64_t n);
// Two sizes a sentence compares, each as formatBytes writes it, or both in
// bytes when those would read the same ("30,000 bytes" and "30,001 bytes",
// never "30.0 kB" and "30.0 kB").
std::pair<std::string, std::string> formatBytesPair(int64_t a, int64_t b);
// Nanoseconds since 1970 UTC as local time: "7 Mar 2024 09:05:03".
std::string formatTime(int64_t unixNanos);
// Local day, month, year and time without seconds: "5 Mar 2026 09:00".
std::string formatMinute(Time t);
// Local day, month and time without seconds or year: "5 Mar 09:30".
std::string formatShortTime(Time t);

// "1 file" / "2 files" with the count format.
std::string countPhrase(int64_t n, const std::string& singular, const std::string& plural);

std::vector<std::string> problemParts(const Counts& c);
std::vector<std::string> notCheckedParts(const Counts& c);
// What a findings file cut short kept: "412 changed files were saved
// before the disk was full" (without a full stop).
std::string keptPart(const CheckSummary& s);
// "" or " 3 files and 1 folder excluded." (with its leading blank).
std::string excludedPart(const Counts& c);

// The check's one-line message.
std::string summaryMessage(const CheckSummary& s);
// The message of a baseline build from the source.
std::string buildMessage(BaselineSource source, int64_t files, int64_t bytes, const Counts& counts);

struct Notification {
  std::string Title;
  std::string Body;
  bool Due = false;
};
// The notice shown after a check, if one is due.
Notification NotificationText(bool notifySkipped, const CheckSummary& s);

// The detail of a "possibly_corrupted" finding for this baseline entry.
std::string corruptionDetail(const Entry& e);

// The first byte upper-cased, the rest unchanged.
std::string capitalise(std::string text);

}  // namespace tallyvane::archive
