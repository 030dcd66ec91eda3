#pragma once
// Documents named by http and https URLs, fetched with libcurl, for the whole
// XML engine: the documents loaded directly and everything they pull in
// (imported style sheets, document(), DTDs). libcurl is loaded by the first
// fetch of the process, not linked.
#include <cstdint>
#include <string>
#include <string_view>

namespace korvel::libxml {

struct FetchSettings {
  std::string ca_file;  // trusted certificates for https; empty: the system's
  long connect_timeout_ms = 30000;
  long timeout_ms = 300000;  // the whole transfer
};

struct FetchResult {
  bool ok = false;
  std::string body;
  std::int32_t error_code = 0;  // a load-failure code (see docs/xml-engine.md)
  std::string reason;
};

bool IsRemoteUrl(std::string_view name);

// Installs `settings` for every fetch that follows and, the first time, hooks
// the fetch into libxml2's input; called before the engine loads anything.
void InstallRemoteInput(const FetchSettings& settings);

FetchResult FetchUrl(const std::string& url);

// The failure of the last fetch made through libxml2's input on this thread,
// so that a failed load can say why; cleared by ClearLastFetchFailure.
const FetchResult* LastFetchFailure(const std::string& url);
// The URL of that failure; empty when there is none.
const std::string& LastFailedUrl();
void ClearLastFetchFailure();

}  // namespace korvel::libxml
