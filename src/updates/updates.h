// The update check: one GET of the update feed (a small JSON document) and
// whether the version it names is newer than the running one.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/version.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"

namespace tallyvane::updates {

// The settings of the check, kept together.
inline constexpr std::string_view kCurrentVersion = base::kToolVersion;
inline constexpr std::string_view kFeedURL = "https://updates.tallyvane.app/tallyvane/latest.json";
inline constexpr std::string_view kProductURL = "https://tallyvane.app/";
inline constexpr std::string_view kUserAgent = base::kUserAgent;
inline constexpr std::chrono::seconds kDeadline{8};
inline constexpr size_t kReadLimit = 65536;
inline constexpr long kMaxRedirects = 10;

struct Result {
  std::string Current;
  std::string Latest;
  bool UpdateAvailable = false;
  std::string URL;
  std::string Notes;
  std::string Released;
  std::string CheckedAt;
};
void WriteJson(base::JsonWriter& w, const Result& r);

// Where the check asks: the real service unless a test names its own
// server, which may speak plain http only on a loopback address.
struct Feed {
  std::string url = std::string(kFeedURL);
  bool allowPlainHTTP = false;
};

// Asks the update service. Errors: "could not reach HOST. Check your
// internet connection and try again", "the update service returned HTTP N",
// "the update information could not be read", "the update information has
// an invalid version". A cancelled `ctx` ends the request at once.
[[nodiscard]] base::Result<Result> Check(const base::Context& ctx, const Feed& feed = {});

// "MAJOR.MINOR.PATCH", each a decimal integer (sign and leading zeros
// allowed) that is not negative.
std::optional<std::array<int64_t, 3>> parse(std::string_view version);

// True when `a` is a greater version than `b`; false when either is invalid.
bool Newer(std::string_view a, std::string_view b);


}  // namespace tallyvane::updates
