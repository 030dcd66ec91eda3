#pragma once
// libcurl, loaded with dlopen by the first remote fetch of the process rather
// than linked: it pulls in a long chain of shared libraries (TLS, Kerberos,
// LDAP...), and a process that only reads local documents never pays for
// them. The header still gives the constants and types.
#include <curl/curl.h>

#include <string>

namespace korvel::libxml {

inline constexpr const char* kCurlLibraryName = "libcurl.so.4";

// The functions the engine calls. Calls through these pointers get no type
// checking from curl's macros: every option value must have exactly the type
// its option takes.
struct CurlLibrary {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_url) url = nullptr;
  decltype(&curl_url_set) url_set = nullptr;
  decltype(&curl_url_get) url_get = nullptr;
  decltype(&curl_url_cleanup) url_cleanup = nullptr;
  decltype(&curl_free) free = nullptr;
};

// The library, loaded and started once per process; nullptr, and why in
// `*failure`, when it cannot be used. The handle is never closed: curl keeps
// global state.
const CurlLibrary* LoadCurl(std::string* failure);

}  // namespace korvel::libxml
