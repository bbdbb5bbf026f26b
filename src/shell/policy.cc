#include "shell/policy.h"

namespace shell {

std::string content_security_policy() {
  // The page's local files and its command bridge both live on our own scheme, so where the
  // policy names those, it names our origin. The page has no inline scripts, and the shell's
  // injected script is a user script, outside the document's policy: script-src needs only 'self'.
  const std::string origin(kOrigin);
  return "default-src 'self'; "
         "img-src 'self' " +
         origin +
         " data:; "
         "style-src 'self' 'unsafe-inline'; "
         "font-src 'self'; "
         "connect-src 'self' " +
         origin +
         "; "
         "script-src 'self'";
}

bool is_own_uri(std::string_view uri) {
  if (!uri.starts_with(kOrigin)) return false;
  auto rest = uri.substr(kOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

}  // namespace shell
