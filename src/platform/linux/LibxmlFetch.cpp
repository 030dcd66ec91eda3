/*
 * Lets libxml2 read http and https documents through libcurl. InstallRemoteInput registers four
 * input callbacks, and libxml2 offers them each name it wants to open. A remote document is
 * fetched whole into memory first and then dealt out in pieces until libxml2 closes the input. An
 * open that fails tells libxml2 nothing but that, so the reason is kept per thread, and
 * LastFetchFailure finds it by URL on the thread that ran the load. The settings are shared by all
 * threads under a mutex, and a fetch works on its own copy.
 */
#include "platform/linux/LibxmlFetch.h"

#include <curl/curl.h>
#include <libxml/xmlIO.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace korvel::libxml {

namespace {

// Held just while the settings are copied, not during a transfer, so a slow server does not hold
// up other threads.
std::mutex settings_mutex;
FetchSettings settings;

// A later failed open on the same thread replaces this pair, but a successful one leaves it.
// ClearLastFetchFailure before a load keeps an earlier failure of the same URL from being found
// again.
thread_local std::string last_failed_url;
thread_local FetchResult last_failure;

// Load-failure codes in the ranges the original platform used for the same
// faults: 0x800C00xx for transfers, 0x8019xxxx + status for HTTP answers.
constexpr std::int32_t Code(std::uint32_t value) { return static_cast<std::int32_t>(value); }
constexpr std::int32_t kInvalidUrl = Code(0x800C0002u);
constexpr std::int32_t kCannotConnect = Code(0x800C0004u);
constexpr std::int32_t kHostNotFound = Code(0x800C0005u);
constexpr std::int32_t kDownloadFailure = Code(0x800C0008u);
constexpr std::int32_t kTimeout = Code(0x800C000Bu);
constexpr std::int32_t kSecurityProblem = Code(0x800C000Eu);
constexpr std::uint32_t kHttpStatusBase = 0x80190000u;

std::int32_t CodeOfCurlFailure(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return kInvalidUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return kHostNotFound;
    case CURLE_COULDNT_CONNECT:
      return kCannotConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return kTimeout;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
      return kSecurityProblem;
    default:
      return kDownloadFailure;
  }
}

// libcurl takes a return value other than size * count as a write error and aborts the transfer.
size_t Append(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// libxml2's input callbacks over a fetched body.
struct Fetched {
  std::string body;
  // Never passes body.size(), so the subtraction in ReadRemote cannot wrap.
  size_t position = 0;
};

int MatchRemote(const char* name) { return name != nullptr && IsRemoteUrl(name) ? 1 : 0; }

void* OpenRemote(const char* name) {
  FetchResult result = FetchUrl(name);
  if (!result.ok) {
    last_failed_url = name;
    last_failure = std::move(result);
    return nullptr;
  }
  // libxml2 holds this object as its context from here on and gives it back through CloseRemote,
  // which deletes it.
  return new Fetched{std::move(result.body), 0};
}

int ReadRemote(void* context, char* buffer, int length) {
  auto* fetched = static_cast<Fetched*>(context);
  // For a body of 5000 bytes read 4000 at a time this gives 4000, 1000 and then 0, which libxml2
  // takes as the end of the input.
  const size_t count =
      std::min(static_cast<size_t>(length), fetched->body.size() - fetched->position);
  std::memcpy(buffer, fetched->body.data() + fetched->position, count);
  fetched->position += count;
  return static_cast<int>(count);
}

int CloseRemote(void* context) {
  delete static_cast<Fetched*>(context);
  return 0;
}

}  // namespace

bool IsRemoteUrl(std::string_view name) {
  return (name.size() > 7 && strncasecmp(name.data(), "http://", 7) == 0) ||
         (name.size() > 8 && strncasecmp(name.data(), "https://", 8) == 0);
}

void InstallRemoteInput(const FetchSettings& new_settings) {
  {
    std::lock_guard lock(settings_mutex);
    settings = new_settings;
  }
  // Later calls change the settings only; registering again would take up further entries in
  // libxml2's callback table.
  static std::once_flag once;
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // Registered last, so libxml2 asks these before its own http reader.
    xmlRegisterInputCallbacks(MatchRemote, OpenRemote, ReadRemote, CloseRemote);
  });
}

FetchResult FetchUrl(const std::string& url) {
  FetchSettings current;
  {
    std::lock_guard lock(settings_mutex);
    current = settings;
  }
  FetchResult result;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    result.error_code = kDownloadFailure;
    result.reason = "The transfer could not be set up.";
    return result;
  }
  char message[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are held to the same two schemes, so an answer cannot lead the transfer to a file:
  // address.
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl.get(), CURLOPT_CONNECTTIMEOUT_MS, current.connect_timeout_ms);
  curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, current.timeout_ms);
  // Keeps libcurl from using signals for its time-outs, which does not go with several threads.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Append);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &result.body);
  if (!current.ca_file.empty()) {
    curl_easy_setopt(curl.get(), CURLOPT_CAINFO, current.ca_file.c_str());
  }
  const CURLcode code = curl_easy_perform(curl.get());
  if (code != CURLE_OK) {
    // Part of the body may have arrived before the failure; half a document is not passed on.
    result.body.clear();
    result.error_code = CodeOfCurlFailure(code);
    result.reason = std::string("The document could not be fetched: ") +
                    (message[0] ? message : curl_easy_strerror(code));
    return result;
  }
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  // To libcurl an HTTP error status is still a completed transfer, so without this test the
  // server's error page would be parsed as the document. Status 404 (0x194) gives the code
  // 0x80190194.
  if (status >= 400) {
    result.body.clear();
    result.error_code = Code(kHttpStatusBase + static_cast<std::uint32_t>(status));
    result.reason = "The server answered with HTTP status " + std::to_string(status) + ".";
    return result;
  }
  result.ok = true;
  return result;
}

// The answer points into this thread's own storage, so the next failed open or
// ClearLastFetchFailure changes what it shows.
const FetchResult* LastFetchFailure(const std::string& url) {
  return (!last_failed_url.empty() && url == last_failed_url) ? &last_failure : nullptr;
}

void ClearLastFetchFailure() {
  last_failed_url.clear();
  last_failure = FetchResult();
}

}  // namespace korvel::libxml
