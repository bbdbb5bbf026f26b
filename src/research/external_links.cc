#include "research/external_links.h"

#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <curl/curl.h>

#include "base/text.h"
#include "base/user_environment.h"
#include "net/await.h"
#include "research/external_links_testing.h"
#include "research/providers.h"

namespace research {

bool host_within(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

}  // namespace research

namespace {

constexpr std::string_view kInvalid = "Invalid source URL";
constexpr std::string_view kNotApproved = "Source URL is not approved for opening";

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || raw == nullptr) return std::nullopt;
  CurlText text(raw);
  return std::string(text.get());
}

struct ParsedUrl {
  std::string scheme;  // lower case
  std::string host;    // lower case
};

// Browsers strip or rewrite these before they find the host (tabs and newlines vanish, a backslash
// ends the authority like a slash), so a link holding them could be checked as one host and opened
// as another; the link also goes to the opener exactly as sent.
bool has_ambiguous_characters(std::string_view url) {
  return std::ranges::any_of(url, [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7f || c == '\\';
  });
}

// "file://" followed by a host name.
bool names_file_host(std::string_view text) {
  constexpr std::string_view kPrefix = "file://";
  return text.size() > kPrefix.size() && base::ascii_lower(text.substr(0, kPrefix.size())) == kPrefix &&
         text[kPrefix.size()] != '/';
}

std::optional<ParsedUrl> parse_absolute(std::string_view text) {
  if (has_ambiguous_characters(text)) return std::nullopt;
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) return std::nullopt;
  const std::string owned(text);
  CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, owned.c_str(), CURLU_NON_SUPPORT_SCHEME);
  // The parser takes file URLs only on the local machine; one naming another host is still a URL
  // with a host, refused for its scheme.
  if (code == CURLUE_BAD_FILE_URL && names_file_host(text)) return ParsedUrl{"file", {}};
  if (code != CURLUE_OK) return std::nullopt;
  auto scheme = url_part(url.get(), CURLUPART_SCHEME);
  auto host = url_part(url.get(), CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  return ParsedUrl{base::ascii_lower(*scheme), base::ascii_lower(*host)};
}

bool is_documentation_link(std::string_view url) {
  for (const auto& provider : research::providers()) {
    if (provider.documentation == url) return true;
  }
  return false;
}

std::mutex opener_mutex;
LinkOpener& test_opener() {
  static LinkOpener opener;
  return opener;
}

}  // namespace

Status validate_external_url(std::string_view url) {
  auto parsed = parse_absolute(url);
  if (!parsed) return fail(std::string(kInvalid));
  if (parsed->scheme != "https") return fail(std::string(kNotApproved));
  if (is_documentation_link(url)) return {};
  for (auto domain : research::kLinkDomains) {
    if (research::host_within(parsed->host, domain)) return {};
  }
  return fail(std::string(kNotApproved));
}

asio::awaitable<Result<bool>> run_to_exit(std::vector<std::string> argv) {
  if (argv.empty()) co_return fail(os_error_text(std::make_error_code(std::errc::invalid_argument)));
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  // The program runs for the user, not for us: it gets the user's environment without what we set
  // for the engine's processes, and of our descriptors only standard input, output and error (never
  // a database, a socket or a pipe of ours, whether or not it was marked close-on-exec).
  std::vector<std::string> environment = base::user_environment();
  std::vector<char*> env;
  env.reserve(environment.size() + 1);
  for (auto& entry : environment) env.push_back(entry.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (int error = posix_spawn_file_actions_init(&actions); error != 0) {
    co_return fail(os_error_text(std::error_code(error, std::generic_category())));
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  // glibc reports a failed exec (such as a missing program) as the spawn's own error.
  int error = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) co_return fail(os_error_text(std::error_code(error, std::generic_category())));

  // The process's descriptor becomes readable when it exits; the event loop watches it, so no
  // thread sits in waitpid meanwhile. Without one (an old kernel) the wait below blocks instead.
  int exited = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (exited >= 0) {
    auto executor = co_await asio::this_coro::executor;
    asio::posix::stream_descriptor watch(executor, exited);
    asio::error_code ignored;
    co_await watch.async_wait(asio::posix::descriptor_base::wait_read,
                              asio::redirect_error(asio::use_awaitable, ignored));
  }
  int status = 0;
  while (waitpid(pid, &status, 0) == -1) {
    if (errno != EINTR) co_return fail(os_error_text(std::error_code(errno, std::generic_category())));
  }
  co_return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Result<bool> run_and_wait(const std::vector<std::string>& argv) { return net::wait_for(run_to_exit(argv)); }

asio::awaitable<Result<bool>> open_with_desktop(std::string url) { return run_to_exit({"xdg-open", std::move(url)}); }

asio::awaitable<Status> open_external_with(std::string url, LinkOpener opener) {
  if (auto approved = validate_external_url(url); !approved) co_return approved;
  auto opening = opener(url);
  auto opened = co_await std::move(opening);
  if (!opened) co_return fail(std::move(opened).error());
  if (!*opened) co_return fail("Could not open the source in your browser");
  co_return Status{};
}

asio::awaitable<Status> open_external_async(std::string url) {
  LinkOpener opener;
  {
    std::lock_guard lock(opener_mutex);
    opener = test_opener();
  }
  return open_external_with(std::move(url), opener ? std::move(opener) : LinkOpener(open_with_desktop));
}

namespace external_links_testing {

void override_opener(LinkOpener opener) {
  std::lock_guard lock(opener_mutex);
  test_opener() = std::move(opener);
}

void clear_opener() { override_opener(nullptr); }

}  // namespace external_links_testing
