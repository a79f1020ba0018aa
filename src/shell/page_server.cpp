/*
 * Serves the page's files for the custom app scheme from resources compiled into the program.
 * WebKit calls servePage for each request; PageResourceFor maps the address to a resource path,
 * refusing other hosts and unplain path parts, and ContentTypeFor picks the type by file ending.
 * Every response carries the page's Content-Security-Policy and nosniff headers, and any failure
 * is reported as not found.
 */
#include "shell/page_server.h"

#include <array>
#include <utility>

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include "desktop/page_policy.h"

namespace tallyvane::shell {
namespace {

constexpr std::string_view kHostPrefix = "app://tallyvane/";
constexpr std::string_view kResourceRoot = "/app/tallyvane/page/";

bool plainPart(std::string_view part) {
  // Empty parts are refused, so "a//b" and a trailing "x/" fail, as do "." and "..".
  if (part.empty() || part == "." || part == "..") return false;
  for (unsigned char c : part) {
    // Control characters, backslash and '%' are refused, so no escaped form of a separator or dot
    // part can reach the lookup.
    if (c < 0x20 || c == 0x7f || c == '\\' || c == '%') return false;
  }
  return true;
}

void finishWithError(WebKitURISchemeRequest* request, const char* text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void servePage(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  auto resource = PageResourceFor(uri ? uri : "");
  if (!resource) return finishWithError(request, "not part of the page");
  // The lookup error is dropped; a missing resource ends as not found like a refused address.
  GBytes* bytes = g_resources_lookup_data(resource->c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (!bytes) return finishWithError(request, "not part of the page");
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  // Copied into a std::string because a string_view need not end in a null, which c_str needs.
  std::string type(ContentTypeFor(*resource));
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy",
                              std::string(desktop::kPagePolicy).c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

std::optional<std::string> PageResourceFor(std::string_view uri) {
  if (!uri.starts_with(kHostPrefix)) return std::nullopt;
  std::string_view path = uri.substr(kHostPrefix.size());
  path = path.substr(0, path.find_first_of("?#"));
  if (path.empty()) path = "index.html";
  std::string out(kResourceRoot);
  size_t start = 0;
  // "<=" also checks the part after the last slash, even when it is empty; "x/y.js" yields parts
  // "x" and "y.js", so "/app/tallyvane/page/x/y.js".
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!plainPart(part)) return std::nullopt;
    // The first part follows the root's own trailing slash; later parts get one added.
    if (start > 0) out += '/';
    out += part;
    start = end + 1;
  }
  return out;
}

std::string_view ContentTypeFor(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> types{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".ico", "image/x-icon"},
  }};
  for (const auto& [ending, type] : types) {
    // Matching is case-sensitive and the first ending found wins; "logo.PNG" gets the fallback
    // type.
    if (path.ends_with(ending)) return type;
  }
  return "application/octet-stream";
}

void RegisterPageScheme(WebKitWebContext* context) {
  std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), servePage, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Registering as secure gives the page a secure origin, which clipboard access needs.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

}  // namespace tallyvane::shell
