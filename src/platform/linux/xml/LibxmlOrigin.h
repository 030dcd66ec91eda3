#pragma once
// The network location a document came from: scheme, host and port. A
// document fetched over http or https may pull in only what lies at its own
// origin, so the comparison must see URLs exactly as the transfer library that
// fetches them does: they are read with its own URL parser.
#include <string>

namespace korvel::libxml {

struct Origin {
  std::string scheme;  // "http" or "https"; empty: an origin nothing matches
  std::string host;    // in lower case
  long port = 0;       // the scheme's default when the URL names none

  bool operator==(const Origin&) const = default;
  // "http://host:port", for reports.
  std::string Text() const;
};

// The origin of an http or https URL. A URL the transfer library cannot read
// (or cannot read because the library is missing) has the empty origin, which
// matches no other.
Origin OriginOf(const std::string& url);

// Whether `url` is an http or https URL at `origin`.
bool IsAtOrigin(const std::string& url, const Origin& origin);

}  // namespace korvel::libxml
