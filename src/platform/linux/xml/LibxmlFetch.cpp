#include "platform/linux/xml/LibxmlFetch.h"

#include <libxml/parserInternals.h>
#include <libxml/xmlIO.h>
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "platform/linux/xml/CurlLibrary.h"
#include "platform/linux/xml/LibxmlErrors.h"
#include "platform/linux/xml/LibxmlLoadScope.h"

namespace korvel::libxml {

namespace {

constexpr long kMaxRedirects = 10;

std::mutex settings_mutex;
FetchSettings settings;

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

// The body of one answer as it arrives. libcurl calls Append from C: nothing
// may be thrown through it, so a failure is kept here and the transfer is
// stopped by answering less than was given.
struct Transfer {
  std::string body;
  std::int64_t max_bytes = 0;
  bool too_large = false;
  bool out_of_memory = false;
};

size_t Append(char* data, size_t size, size_t count, void* target) {
  auto* transfer = static_cast<Transfer*>(target);
  const size_t length = size * count;
  // A chunked or unannounced body is only known to be too large as it comes.
  if (static_cast<std::uint64_t>(transfer->body.size()) + length >
      static_cast<std::uint64_t>(transfer->max_bytes)) {
    transfer->too_large = true;
    return 0;
  }
  try {
    transfer->body.append(data, length);
  } catch (const std::bad_alloc&) {
    transfer->out_of_memory = true;
    return 0;
  }
  return length;
}

FetchResult Failure(std::int32_t code, std::string reason) {
  FetchResult result;
  result.error_code = code;
  result.reason = std::move(reason);
  return result;
}

FetchResult TooLarge(const std::string& url, std::int64_t max_bytes) {
  return Failure(kDownloadFailure, "The document at " + url + " is larger than " +
                                       std::to_string(max_bytes) +
                                       " bytes, the most one fetch may bring "
                                       "(KORVEL_FETCH_MAX_BYTES); the transfer was stopped.");
}

FetchResult Refused(const std::string& url, const std::string& named, const Origin& bound) {
  FetchResult result =
      Failure(kAccessDenied, url == named ? url + " is refused: it is not at " + bound.Text() +
                                                ", the origin of the document that names it."
                                          : named + " is refused: it redirects to " + url +
                                                ", which is not at " + bound.Text() +
                                                ", the origin of the document that names it.");
  result.refused = true;
  return result;
}

// libxml2's input callbacks over a fetched body.
struct Fetched {
  std::string body;
  size_t position = 0;
  bool failed = false;  // reads answer an error
};

// What a failed opening answers; never freed. Shared, since it holds no
// state, and needs no memory when memory ran out.
Fetched failed_opening{{}, 0, true};

int MatchRemote(const char* name) { return name != nullptr && IsRemoteUrl(name) ? 1 : 0; }

// Only what the engine does not open itself comes here (the entity loader
// fetches DTDs, entities and style sheet documents on its own). Called by
// libxml2 (C): a failure is recorded for the load to report, never thrown.
// A failed opening still answers a context: answering none would let libxml2
// try its own http reader next, which knows no cap, no origin and no TLS.
void* OpenRemote(const char* name) {
  try {
    const LoadScope* scope = LoadScope::Current();
    FetchResult result =
        FetchUrl(name, scope != nullptr && scope->IsRemote() ? &scope->DocumentOrigin() : nullptr);
    if (!result.ok) {
      if (result.error_code == kOutOfMemory) LoadScope::NoteOutOfMemory(name);
      return &failed_opening;
    }
    return new Fetched{std::move(result.body), 0, false};
  } catch (const std::bad_alloc&) {
    LoadScope::NoteOutOfMemory(name);
    return &failed_opening;
  }
}

int ReadRemote(void* context, char* buffer, int length) {
  auto* fetched = static_cast<Fetched*>(context);
  if (fetched->failed) return -1;
  const size_t count =
      std::min(static_cast<size_t>(length), fetched->body.size() - fetched->position);
  std::memcpy(buffer, fetched->body.data() + fetched->position, count);
  fetched->position += count;
  return static_cast<int>(count);
}

int CloseRemote(void* context) {
  if (context != &failed_opening) delete static_cast<Fetched*>(context);
  return 0;
}

}  // namespace

bool IsRemoteUrl(std::string_view name) {
  return (name.size() > 7 && strncasecmp(name.data(), "http://", 7) == 0) ||
         (name.size() > 8 && strncasecmp(name.data(), "https://", 8) == 0);
}

std::string UrlSchemeOf(std::string_view name) {
  const size_t colon = name.find("://");
  if (colon == std::string_view::npos || colon < 2) return {};
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    const char c = name[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!letter && !(i > 0 && other)) return {};
    scheme += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return scheme;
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

FetchResult FetchUrl(const std::string& url, const Origin* bound) {
  FetchSettings current;
  {
    std::lock_guard lock(settings_mutex);
    current = settings;
  }
  if (bound != nullptr && !IsAtOrigin(url, *bound)) return Refused(url, url, *bound);
  std::string load_failure;
  const CurlLibrary* curl_library = LoadCurl(&load_failure);
  if (curl_library == nullptr) {
    return Failure(kDownloadFailure, std::string("The transfer library (") + kCurlLibraryName +
                                         ") could not be loaded: " + load_failure + ".");
  }
  const CurlLibrary& lib = *curl_library;
  std::unique_ptr<CURL, decltype(lib.easy_cleanup)> curl(lib.easy_init(), lib.easy_cleanup);
  if (!curl) return Failure(kDownloadFailure, "The transfer could not be set up.");
  char message[CURL_ERROR_SIZE] = "";
  Transfer transfer;
  transfer.max_bytes = current.max_bytes;
  // Calls through the resolved pointer get no type checking from curl's
  // macros: every value must have exactly the type its option takes.
  CURL* handle = curl.get();
  CURLcode set = CURLE_OK;
  const auto option = [&](CURLoption name, auto value) {
    if (set == CURLE_OK) set = lib.easy_setopt(handle, name, value);
  };
  option(CURLOPT_ERRORBUFFER, static_cast<char*>(message));
  option(CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed here, one at a time, so that each target can be
  // held against the bound before anything is sent to it.
  option(CURLOPT_FOLLOWLOCATION, 0L);
  option(CURLOPT_CONNECTTIMEOUT_MS, current.connect_timeout_ms);
  option(CURLOPT_TIMEOUT_MS, current.timeout_ms);
  option(CURLOPT_NOSIGNAL, 1L);
  // An announced length over the limit stops the transfer before the body;
  // Append stops the others.
  option(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(current.max_bytes));
  option(CURLOPT_WRITEFUNCTION, static_cast<curl_write_callback>(Append));
  option(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  if (!current.ca_file.empty()) option(CURLOPT_CAINFO, current.ca_file.c_str());
  // A library that refuses an option (too old for the protocol limits, say)
  // must not fetch with fewer restrictions than asked for.
  if (set != CURLE_OK) {
    return Failure(kDownloadFailure,
                   std::string("The transfer could not be set up: ") + lib.easy_strerror(set));
  }

  std::string target = url;
  for (long redirects = 0;; ++redirects) {
    transfer.body.clear();
    message[0] = '\0';
    if (const CURLcode code = lib.easy_setopt(handle, CURLOPT_URL, target.c_str());
        code != CURLE_OK) {
      return Failure(kInvalidUrl,
                     std::string("The document could not be fetched: ") + lib.easy_strerror(code));
    }
    const CURLcode code = lib.easy_perform(handle);
    if (transfer.out_of_memory) {
      return Failure(kOutOfMemory, "Memory ran out while " + target + " was fetched.");
    }
    if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
      return TooLarge(target, current.max_bytes);
    }
    if (code != CURLE_OK) {
      return Failure(CodeOfCurlFailure(code), std::string("The document could not be fetched: ") +
                                                  (message[0] ? message : lib.easy_strerror(code)));
    }
    long status = 0;
    lib.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    char* location = nullptr;
    if (status >= 300 && status < 400) lib.easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location);
    if (location == nullptr) {
      if (status >= 400) {
        return Failure(Code(kHttpStatusBase + static_cast<std::uint32_t>(status)),
                       "The server answered with HTTP status " + std::to_string(status) + ".");
      }
      FetchResult result;
      result.ok = true;
      result.body = std::move(transfer.body);
      return result;
    }
    const std::string next = location;
    if (!IsRemoteUrl(next)) {
      return Failure(kInvalidUrl, "The document could not be fetched: " + target +
                                      " redirects to " + next + ", which is not http or https.");
    }
    if (redirects == kMaxRedirects) {
      return Failure(kDownloadFailure, "The document could not be fetched: more than " +
                                           std::to_string(kMaxRedirects) + " redirects.");
    }
    if (bound != nullptr && !IsAtOrigin(next, *bound)) return Refused(next, url, *bound);
    target = next;
  }
}

xmlParserInputPtr NewFetchedInput(xmlParserCtxtPtr parser, const char* url, std::string body) {
  // Read through the same callbacks, so the body is held once, not copied.
  auto fetched = std::make_unique<Fetched>(Fetched{std::move(body), 0, false});
  xmlParserInputBufferPtr buffer =
      xmlParserInputBufferCreateIO(ReadRemote, CloseRemote, fetched.get(), XML_CHAR_ENCODING_NONE);
  if (buffer == nullptr) return nullptr;
  fetched.release();  // the buffer closes it
  xmlParserInputPtr input = xmlNewIOInputStream(parser, buffer, XML_CHAR_ENCODING_NONE);
  if (input == nullptr) {
    xmlFreeParserInputBuffer(buffer);
    return nullptr;
  }
  input->filename = reinterpret_cast<char*>(xmlStrdup(reinterpret_cast<const xmlChar*>(url)));
  return input;
}

}  // namespace korvel::libxml
