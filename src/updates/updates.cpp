/*
 * Checks an update feed over HTTPS with libcurl and reports whether a newer version than the
 * running one is published. Check builds a deadline-bound context, sets up an easy handle inside a
 * multi handle, and drives it with perform. perform polls in short steps so the context's
 * cancellation ends it promptly. onData gathers the body up to kReadLimit, and onProgress aborts
 * the transfer once the context is done. The body is parsed as JSON, its version is checked with
 * parse, and Newer compares it with kCurrentVersion.
 */
#include "updates/updates.h"

#include <curl/curl.h>

#include <charconv>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/json_read.h"

namespace tallyvane::updates {

namespace {

const char* const kUnreadable = "the update information could not be read";

// The host part of an address, for the "could not reach" text.
std::string hostOf(const std::string& url) {
  // Stays empty when curl cannot allocate the URL handle or parse the address, so the message then
  // names no host.
  std::string host;
  if (CURLU* u = curl_url()) {
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
      char* h = nullptr;
      if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h != nullptr) host = h;
      curl_free(h);
    }
    curl_url_cleanup(u);
  }
  return host;
}

// Shared between Check and both libcurl callbacks through the user pointer; it must outlive the
// transfer.
struct Transfer {
  const base::Context* ctx = nullptr;
  std::string body;
  bool full = false;  // the read limit was reached; the rest is dropped
};

size_t onData(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t n = size * count;
  // body never grows past kReadLimit, since each append is capped at `room`, so this never
  // underflows.
  size_t room = kReadLimit - t->body.size();
  t->body.append(data, std::min(n, room));
  // Returning less than n makes libcurl end the transfer with CURLE_WRITE_ERROR; `full` lets Check
  // tell this from a real write failure. At exactly n == room all data is kept and the transfer
  // still ends.
  if (n >= room) {
    // Nothing past the limit is wanted; ending the transfer here keeps an
    // endless body from holding the check until its deadline.
    t->full = true;
    return 0;
  }
  return n;
}

// A nonzero return aborts the transfer, which libcurl reports as CURLE_ABORTED_BY_CALLBACK.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->ctx->Done() ? 1 : 0;
}

// Owns both curl handles and the header list; the destructor detaches the easy handle from the
// multi handle before either is cleaned up.
struct Easy {
  CURL* h = curl_easy_init();
  CURLM* m = curl_multi_init();
  curl_slist* headers = nullptr;
  bool added = false;
  ~Easy() {
    if (added) curl_multi_remove_handle(m, h);
    curl_slist_free_all(headers);
    if (h != nullptr) curl_easy_cleanup(h);
    if (m != nullptr) curl_multi_cleanup(m);
  }
};

// Runs the GET until it ends, fails, or `ctx` ends; the transfer's code.
CURLcode perform(const base::Context& ctx, Easy& e) {
  // `added` is set only after a successful add, so the destructor removes only a handle that is
  // attached.
  if (curl_multi_add_handle(e.m, e.h) != CURLM_OK) return CURLE_FAILED_INIT;
  e.added = true;
  int running = 1;
  while (running > 0) {
    if (curl_multi_perform(e.m, &running) != CURLM_OK) return CURLE_FAILED_INIT;
    if (running == 0) break;
    if (ctx.Done()) return CURLE_ABORTED_BY_CALLBACK;
    // Short waits so a cancellation ends the check at once even while the
    // server sends nothing.
    if (curl_multi_poll(e.m, nullptr, 0, 50, nullptr) != CURLM_OK) return CURLE_FAILED_INIT;
  }
  // The transfer's own result comes from the CURLMSG_DONE message; having no such message is
  // treated as failure to start.
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(e.m, &left)) {
    if (msg->msg == CURLMSG_DONE) return msg->data.result;
  }
  return CURLE_FAILED_INIT;
}

}  // namespace

std::optional<std::array<int64_t, 3>> parse(std::string_view version) {
  std::array<int64_t, 3> out{};
  size_t part = 0;
  size_t start = 0;
  while (true) {
    size_t dot = version.find('.', start);
    std::string_view p = version.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part == 3) return std::nullopt;
    // std::from_chars rejects a leading '+', so one is removed here; a '-' is parsed and then
    // refused by v < 0.
    if (!p.empty() && p[0] == '+') p.remove_prefix(1);
    int64_t v = 0;
    auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
    if (p.empty() || ec != std::errc() || end != p.data() + p.size() || v < 0) return std::nullopt;
    out[part++] = v;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (part != 3) return std::nullopt;
  return out;
}

// Compares part by part as arrays, so "1.10.0" is newer than "1.9.3". Either side failing to parse
// yields false.
bool Newer(std::string_view a, std::string_view b) {
  auto x = parse(a);
  auto y = parse(b);
  if (!x || !y) return false;
  return *x > *y;
}

void WriteJson(base::JsonWriter& w, const Result& r) {
  w.BeginObject();
  w.Key("current").String(r.Current);
  w.Key("latest").String(r.Latest);
  w.Key("updateAvailable").Bool(r.UpdateAvailable);
  w.Key("url").String(r.URL);
  w.Key("notes").String(r.Notes);
  w.Key("released").String(r.Released);
  w.Key("checkedAt").String(r.CheckedAt);
  w.EndObject();
}

base::Result<Result> Check(const base::Context& parent, const Feed& feed) {
  Result r;
  r.CheckedAt = base::FormatRFC3339(base::Now(), false);
  r.Current = std::string(kCurrentVersion);
  // The guard calls release on every return path below.
  auto [ctx, release] = parent.WithTimeout(kDeadline);
  struct Release {
    std::function<void()> f;
    ~Release() { f(); }
  } releaseGuard{release};

  const std::string& url = feed.url;
  bool plainHTTP = feed.allowPlainHTTP;
  std::string host = hostOf(url);
  if (plainHTTP && host != "127.0.0.1") plainHTTP = false;

  static std::once_flag curlInit;
  std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  Easy e;
  if (e.h == nullptr || e.m == nullptr) return base::Fail("the update check could not be started");
  e.headers = curl_slist_append(nullptr, ("User-Agent: " + std::string(kUserAgent)).c_str());
  Transfer t;
  t.ctx = &ctx;
  // The same list limits redirects, so a redirect cannot move an HTTPS check onto plain HTTP.
  const char* protocols = plainHTTP ? "http,https" : "https";
  long remaining = 0;
  // With no deadline, remaining stays 0, which libcurl takes as no timeout. A deadline already
  // past is clamped to 1 ms so it cannot become 0.
  if (auto dl = ctx.Deadline()) {
    remaining = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      *dl - base::Context::Clock::now())
                                      .count());
    if (remaining < 1) remaining = 1;
  }
  curl_easy_setopt(e.h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e.h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e.h, CURLOPT_HTTPHEADER, e.headers);
  curl_easy_setopt(e.h, CURLOPT_PROTOCOLS_STR, protocols);
  curl_easy_setopt(e.h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  curl_easy_setopt(e.h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e.h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(e.h, CURLOPT_TIMEOUT_MS, remaining);
  curl_easy_setopt(e.h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e.h, CURLOPT_WRITEFUNCTION, onData);
  curl_easy_setopt(e.h, CURLOPT_WRITEDATA, &t);
  // Progress must be turned on for onProgress to be called at all.
  curl_easy_setopt(e.h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e.h, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(e.h, CURLOPT_XFERINFODATA, &t);

  CURLcode code = perform(ctx, e);
  // A write error caused by the read limit is not a network failure; the truncated body goes on to
  // parsing.
  bool cut = code == CURLE_WRITE_ERROR && t.full;
  if (code != CURLE_OK && !cut) {
    return base::Fail("could not reach " + host +
                      ". Check your internet connection and try again");
  }
  long status = 0;
  curl_easy_getinfo(e.h, CURLINFO_RESPONSE_CODE, &status);
  if (status != 200) return base::Fail("the update service returned HTTP " + std::to_string(status));

  std::string_view body = t.body;
  // Drops a leading UTF-8 byte order mark before parsing.
  if (body.size() > 2 && body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
  auto doc = base::ParseJson(body, {kReadLimit, 64});
  if (!doc || !doc->is_object()) return base::Fail(kUnreadable);
  std::string version, feedURL, notes, released;
  base::JsonFields f(*doc, "feed");
  f.Str("version", version);
  f.Str("url", feedURL);
  f.Str("notes", notes);
  f.Str("released", released);
  if (!f.ok()) return base::Fail(kUnreadable);

  std::string_view v = base::TrimSpace(version);
  // "v1.4.0" is stored as "1.4.0".
  if (!v.empty() && v[0] == 'v') v.remove_prefix(1);
  if (!parse(v)) return base::Fail("the update information has an invalid version");
  r.Latest = std::string(v);
  r.Notes = std::string(base::TrimSpace(notes));
  r.Released = released;
  r.URL = feedURL.size() > 7 && feedURL.starts_with("https://") ? feedURL : std::string(kProductURL);
  r.UpdateAvailable = Newer(r.Latest, kCurrentVersion);
  return r;
}

}  // namespace tallyvane::updates
