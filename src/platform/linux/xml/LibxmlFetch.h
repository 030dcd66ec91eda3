#pragma once
// Documents named by http and https URLs, fetched with libcurl, for the whole
// XML engine: the documents loaded directly and everything they pull in
// (imported style sheets, document(), DTDs). libcurl is loaded by the first
// fetch of the process, not linked.
#include <libxml/parser.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/linux/xml/LibxmlOrigin.h"

namespace korvel::libxml {

struct FetchSettings {
  std::string ca_file;  // trusted certificates for https; empty: the system's
  long connect_timeout_ms = 30000;
  long timeout_ms = 300000;  // the whole transfer
  // What one fetch may bring: a server that streams without end must not
  // fill memory while the time-out runs.
  std::int64_t max_bytes = std::int64_t{512} << 20;
};

struct FetchResult {
  bool ok = false;
  std::string body;
  std::int32_t error_code = 0;  // a load-failure code (see docs/xml-engine.md)
  std::string reason;
  bool refused = false;  // a redirect led away from the origin the fetch was bound to
};

bool IsRemoteUrl(std::string_view name);

// The scheme of a name written as "scheme://...", in lower case; empty for a
// path (and for "file:/x", which needs no other handling than a path).
std::string UrlSchemeOf(std::string_view name);

// Installs `settings` for every fetch that follows and, the first time, hooks
// the fetch into libxml2's input; called before the engine loads anything.
void InstallRemoteInput(const FetchSettings& settings);

// Fetches `url`, following redirects (http and https only, 10 at most). With
// a `bound`, the URL and every redirect target must lie at that origin; one
// that does not is refused, unfetched.
FetchResult FetchUrl(const std::string& url, const Origin* bound = nullptr);

// A libxml2 input over a fetched `body`, named `url` (relative names in it
// resolve against that). nullptr when it cannot be made.
xmlParserInputPtr NewFetchedInput(xmlParserCtxtPtr parser, const char* url, std::string body);

}  // namespace korvel::libxml
