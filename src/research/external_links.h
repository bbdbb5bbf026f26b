#pragma once
// Opening outside web pages in the user's browser. Only https links may go out, and only those that
// are a provider's documentation link or lie under one of the research domains, so that the page
// cannot launch arbitrary URLs or other schemes on the user's machine.

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/result.h"

namespace research {

// Hosts equal to one of these, or ending with a full stop and one of them, may be opened; tried in
// this order. The first four are the sites of the searchable providers (wikitree, wikidata,
// chronicling_america, europeana), then the memorial site and the research-wiki site.
inline constexpr std::array<std::string_view, 6> kLinkDomains = {
    "wikitree.com", "wikidata.org", "loc.gov", "europeana.eu", "findagrave.com", "familysearch.org",
};

// True when `host` is `domain` or a subdomain of it ("x.loc.gov", not "notloc.gov"). Both are taken
// as given: the caller lower-cases a parsed host.
bool host_within(std::string_view host, std::string_view domain);

}  // namespace research

// Whether `url` may be opened: "Invalid source URL" when it is not an absolute URL with a host,
// "Source URL is not approved for opening" when it is not https or is on neither half of the
// allow-list. Text that browsers would read differently from the check (white space, control
// characters, backslashes) counts as not a URL.
Status validate_external_url(std::string_view url);

// Hands `url` to the browser and resumes the caller once the browser's opener has exited: answers
// whether it exited successfully, or the system's text when it could not be started.
using LinkOpener = std::function<asio::awaitable<Result<bool>>(std::string url)>;

// Runs argv[0] (looked up on PATH, never through a shell) with the rest of `argv` as its arguments
// and resumes the caller when it has exited: true for exit status 0, false for any other end, or the
// system's text when it cannot be started. No thread waits for the program meanwhile. The program
// gets the user's environment (base::user_environment) and only descriptors 0, 1 and 2.
asio::awaitable<Result<bool>> run_to_exit(std::vector<std::string> argv);

// The same, waiting on the calling thread.
Result<bool> run_and_wait(const std::vector<std::string>& argv);

// The desktop's opener, "xdg-open" with the link as its only argument.
asio::awaitable<Result<bool>> open_with_desktop(std::string url);

// Checks `url`, then opens it exactly as sent with `opener`. Fails with the check's sentence, the
// opener's text, or "Could not open the source in your browser" when the opener exits unsuccessfully.
asio::awaitable<Status> open_external_with(std::string url, LinkOpener opener);

// The same with the desktop's opener (or the one a test put in its place). The caller is resumed
// when the opener has exited; nothing waits for it meanwhile, so the window never freezes on a slow
// opener.
asio::awaitable<Status> open_external_async(std::string url);
