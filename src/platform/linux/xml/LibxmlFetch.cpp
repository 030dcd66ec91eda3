#include "platform/linux/xml/LibxmlFetch.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <libxml/xmlIO.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/linux/xml/LibxmlErrors.h"

namespace korvel::libxml {

namespace {

std::mutex settings_mutex;
FetchSettings settings;

thread_local std::string last_failed_url;
thread_local FetchResult last_failure;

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

// libcurl pulls in a long chain of shared libraries (TLS, Kerberos, LDAP...),
// so it is loaded on the first remote fetch rather than linked: a process that
// only reads local documents never pays for it. The header still gives the
// constants and types.
struct CurlLibrary {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
};

constexpr const char* kCurlLibraryName = "libcurl.so.4";

template <typename Function>
bool Resolve(void* handle, const char* name, Function& target, std::string& failure) {
  target = reinterpret_cast<Function>(dlsym(handle, name));
  if (target == nullptr) failure = std::string(name) + " is missing";
  return target != nullptr;
}

// The library once per process; nullptr, and why in `*failure`, when it
// cannot be used. The handle is never closed: curl keeps global state.
const CurlLibrary* LoadCurl(std::string* failure) {
  static std::once_flag once;
  static CurlLibrary library;
  static bool usable = false;
  static std::string why;
  std::call_once(once, [] {
    void* handle = dlopen(kCurlLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* message = dlerror();
      why = message != nullptr ? message : "not found";
      return;
    }
    CurlLibrary found;
    if (!Resolve(handle, "curl_global_init", found.global_init, why) ||
        !Resolve(handle, "curl_easy_init", found.easy_init, why) ||
        !Resolve(handle, "curl_easy_setopt", found.easy_setopt, why) ||
        !Resolve(handle, "curl_easy_perform", found.easy_perform, why) ||
        !Resolve(handle, "curl_easy_getinfo", found.easy_getinfo, why) ||
        !Resolve(handle, "curl_easy_cleanup", found.easy_cleanup, why) ||
        !Resolve(handle, "curl_easy_strerror", found.easy_strerror, why)) {
      return;
    }
    if (const CURLcode code = found.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
      why = std::string("it could not start: ") + found.easy_strerror(code);
      return;
    }
    library = found;
    usable = true;
  });
  if (!usable) {
    *failure = why;
    return nullptr;
  }
  return &library;
}

size_t Append(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

// libxml2's input callbacks over a fetched body.
struct Fetched {
  std::string body;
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
  return new Fetched{std::move(result.body), 0};
}

int ReadRemote(void* context, char* buffer, int length) {
  auto* fetched = static_cast<Fetched*>(context);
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
  static std::once_flag once;
  std::call_once(once, [] {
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
  std::string load_failure;
  const CurlLibrary* curl_library = LoadCurl(&load_failure);
  if (curl_library == nullptr) {
    result.error_code = kDownloadFailure;
    result.reason = std::string("The transfer library (") + kCurlLibraryName +
                    ") could not be loaded: " + load_failure + ".";
    return result;
  }
  const CurlLibrary& lib = *curl_library;
  std::unique_ptr<CURL, decltype(lib.easy_cleanup)> curl(lib.easy_init(), lib.easy_cleanup);
  if (!curl) {
    result.error_code = kDownloadFailure;
    result.reason = "The transfer could not be set up.";
    return result;
  }
  char message[CURL_ERROR_SIZE] = "";
  // Calls through the resolved pointer get no type checking from curl's
  // macros: every value must have exactly the type its option takes.
  CURL* handle = curl.get();
  CURLcode set = CURLE_OK;
  const auto option = [&](CURLoption name, auto value) {
    if (set == CURLE_OK) set = lib.easy_setopt(handle, name, value);
  };
  option(CURLOPT_ERRORBUFFER, static_cast<char*>(message));
  option(CURLOPT_URL, url.c_str());
  option(CURLOPT_PROTOCOLS_STR, "http,https");
  option(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  option(CURLOPT_FOLLOWLOCATION, 1L);
  option(CURLOPT_MAXREDIRS, 10L);
  option(CURLOPT_CONNECTTIMEOUT_MS, current.connect_timeout_ms);
  option(CURLOPT_TIMEOUT_MS, current.timeout_ms);
  option(CURLOPT_NOSIGNAL, 1L);
  option(CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(Append));
  option(CURLOPT_WRITEDATA, static_cast<void*>(&result.body));
  if (!current.ca_file.empty()) option(CURLOPT_CAINFO, current.ca_file.c_str());
  // A library that refuses an option (too old for the protocol limits, say)
  // must not fetch with fewer restrictions than asked for.
  if (set != CURLE_OK) {
    result.error_code = kDownloadFailure;
    result.reason = std::string("The transfer could not be set up: ") + lib.easy_strerror(set);
    return result;
  }
  const CURLcode code = lib.easy_perform(handle);
  if (code != CURLE_OK) {
    result.body.clear();
    result.error_code = CodeOfCurlFailure(code);
    result.reason = std::string("The document could not be fetched: ") +
                    (message[0] ? message : lib.easy_strerror(code));
    return result;
  }
  long status = 0;
  lib.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) {
    result.body.clear();
    result.error_code = Code(kHttpStatusBase + static_cast<std::uint32_t>(status));
    result.reason = "The server answered with HTTP status " + std::to_string(status) + ".";
    return result;
  }
  result.ok = true;
  return result;
}

const FetchResult* LastFetchFailure(const std::string& url) {
  return (!last_failed_url.empty() && url == last_failed_url) ? &last_failure : nullptr;
}

const std::string& LastFailedUrl() { return last_failed_url; }

void ClearLastFetchFailure() {
  last_failed_url.clear();
  last_failure = FetchResult();
}

}  // namespace korvel::libxml
