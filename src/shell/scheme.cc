/*
 * Serves the embedded page's files over a custom URI scheme in a WebKit context.
 * register_page_scheme installs serve as the scheme's handler and marks the scheme secure and
 * CORS-enabled. serve looks the request's path up in the embedded asset table, but only for URIs
 * that is_own_uri accepts. It decompresses the asset and answers 200 with the MIME type for its
 * path, adding the content security policy header when that type is text/html. An unknown path or
 * a refused URI gets a plain-text 404 from finish_not_found, and a failed decompression finishes
 * the request with an error instead.
 */
#include <string>

#include "shell/assets.h"
#include "shell/policy.h"
#include "shell/shell.h"

namespace shell {

namespace {

void finish_not_found(WebKitURISchemeRequest* request) {
  static constexpr char kBody[] = "Not found";
  // The length leaves out the array's terminating NUL, so 9 bytes go out. The array is static, so
  // no free function is passed for it.
  GInputStream* stream = g_memory_input_stream_new_from_data(kBody, sizeof kBody - 1, nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, sizeof kBody - 1);
  webkit_uri_scheme_response_set_status(response, 404, "Not Found");
  webkit_uri_scheme_response_set_content_type(response, "text/plain");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Another host on our scheme would be another origin with the same files: refuse it.
  const Asset* asset = uri && is_own_uri(uri) && path ? find_asset(embedded_assets(), path) : nullptr;
  // A null URI or path, a URI that is_own_uri refuses, and a path missing from the table all end
  // here alike.
  if (!asset) return finish_not_found(request);

  auto bytes = decompress(*asset);
  if (!bytes) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_INVALID_DATA, bytes.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The decompressed text moves to the heap so the GBytes can point at its buffer directly. The
  // free function deletes that string when the last reference to the bytes is dropped.
  auto* owned = new std::string(std::move(*bytes));
  GBytes* data = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, g_bytes_get_size(data));
  auto mime = std::string(mime_type_for(asset->path));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  // Only HTML responses carry the policy header; scripts, styles and other assets go without it.
  if (mime == "text/html") {
    soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy().c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(data);
}

}  // namespace

// Expects the context before any page load on the scheme, since requests reach serve only once it
// is registered.
void register_page_scheme(WebKitWebContext* context) {
  const std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve, nullptr, nullptr);
  // Module scripts and the map's worker load only from a scheme that is secure and CORS-enabled.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace shell
