/*
 * Builds typed errors for refused requests, writes one Issue as JSON, and forwards the
 * partial-name check to safeio.
 */
#include "transfer/request.h"

namespace tallyvane::transfer {

// The message is copied out first; the typed wrap then holds the cause both as its payload and as
// the chained error.
base::Error MakeRequestError(base::Error cause) {
  std::string text = cause.Message();
  return base::Error::TypedWrap(std::move(text), RequestError{cause}, cause);
}

base::Error badRequest(std::string message) {
  return MakeRequestError(base::Error(std::move(message)));
}

void WriteJson(base::JsonWriter& w, const Issue& issue) {
  w.BeginObject();
  w.Key("path").String(issue.Path);
  // An issue about the source has no destination, so the key is omitted rather than written empty.
  if (!issue.Destination.empty()) w.Key("destination").String(issue.Destination);
  w.Key("problem").String(issue.Problem);
  w.EndObject();
}

bool IsPartialName(std::string_view name) { return safeio::IsPartialCopyName(name); }

}  // namespace tallyvane::transfer
