#pragma once
// What the window may load and who may call the backend: the program's own scheme and origin, the
// page's content security policy, and the checks on navigation and callers.

#include <string>
#include <string_view>

namespace shell {

inline constexpr std::string_view kScheme = "wendrake";
inline constexpr std::string_view kOrigin = "wendrake://app";
inline constexpr std::string_view kStartUri = "wendrake://app/index.html";

// The policy sent with every HTML document of the page.
std::string content_security_policy();

// True for a URI of the page's own origin (scheme and host compared exactly, any path).
bool is_own_uri(std::string_view uri);

}  // namespace shell
