/*
 * Opens libcurl at run time and hands out one shared table of its functions. The first LoadCurl
 * call does the work and settles the outcome for the process: later calls get the same table or
 * the same reason, with no second try.
 */
#include "platform/linux/xml/CurlLibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace korvel::libxml {

namespace {

// `Function` is deduced from the field passed in, so the cast yields the type curl's header
// declares. `failure` is written only when the symbol is absent.
template <typename Function>
bool Resolve(void* handle, const char* name, Function& target, std::string& failure) {
  target = reinterpret_cast<Function>(dlsym(handle, name));
  if (target == nullptr) failure = std::string(name) + " is missing";
  return target != nullptr;
}

}  // namespace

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
    // The chain stops at the first absent symbol, so `why` names that one, as in "curl_url is
    // missing".
    if (!Resolve(handle, "curl_global_init", found.global_init, why) ||
        !Resolve(handle, "curl_easy_init", found.easy_init, why) ||
        !Resolve(handle, "curl_easy_setopt", found.easy_setopt, why) ||
        !Resolve(handle, "curl_easy_perform", found.easy_perform, why) ||
        !Resolve(handle, "curl_easy_getinfo", found.easy_getinfo, why) ||
        !Resolve(handle, "curl_easy_cleanup", found.easy_cleanup, why) ||
        !Resolve(handle, "curl_easy_strerror", found.easy_strerror, why) ||
        !Resolve(handle, "curl_url", found.url, why) ||
        !Resolve(handle, "curl_url_set", found.url_set, why) ||
        !Resolve(handle, "curl_url_get", found.url_get, why) ||
        !Resolve(handle, "curl_url_cleanup", found.url_cleanup, why) ||
        !Resolve(handle, "curl_free", found.free, why)) {
      return;
    }
    if (const CURLcode code = found.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
      why = std::string("it could not start: ") + found.easy_strerror(code);
      return;
    }
    // Published only once every symbol is found and curl has started, so callers never see a
    // half-filled table.
    library = found;
    usable = true;
  });
  if (!usable) {
    *failure = why;
    return nullptr;
  }
  return &library;
}

}  // namespace korvel::libxml
