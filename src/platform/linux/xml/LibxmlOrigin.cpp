/*
 * Reduces a URL to scheme, host and port with libcurl's URL parser and compares the results.
 * OriginOf answers the empty origin on failure, be it a library that does not load, a URL that
 * does not parse or a part that is missing, and IsAtOrigin counts on that to refuse such URLs.
 */
#include "platform/linux/xml/LibxmlOrigin.h"

#include <cstdlib>
#include <memory>

#include "platform/linux/xml/CurlLibrary.h"
#include "platform/linux/xml/LibxmlFetch.h"

namespace korvel::libxml {

namespace {

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// One part of a parsed URL; empty when it has none.
std::string Part(const CurlLibrary& lib, CURLU* url, CURLUPart part, unsigned flags) {
  char* text = nullptr;
  if (lib.url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string result(text);
  lib.free(text);
  return result;
}

}  // namespace

std::string Origin::Text() const { return scheme + "://" + host + ":" + std::to_string(port); }

Origin OriginOf(const std::string& url) {
  if (!IsRemoteUrl(url)) return {};
  std::string failure;
  const CurlLibrary* lib = LoadCurl(&failure);
  if (lib == nullptr) return {};
  std::unique_ptr<CURLU, decltype(lib->url_cleanup)> parsed(lib->url(), lib->url_cleanup);
  if (!parsed || lib->url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  Origin origin;
  origin.scheme = Lower(Part(*lib, parsed.get(), CURLUPART_SCHEME, 0));
  origin.host = Lower(Part(*lib, parsed.get(), CURLUPART_HOST, 0));
  // The flag makes libcurl fill in the scheme's port, so an http URL without a port gets 80 and
  // equals one that spells out 80.
  const std::string port = Part(*lib, parsed.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  origin.port = port.empty() ? 0 : std::strtol(port.c_str(), nullptr, 10);
  if ((origin.scheme != "http" && origin.scheme != "https") || origin.host.empty() ||
      origin.port <= 0) {
    return {};
  }
  return origin;
}

bool IsAtOrigin(const std::string& url, const Origin& origin) {
  // Two empty origins compare equal; without the first test an unreadable URL would match an empty
  // origin.
  return !origin.scheme.empty() && OriginOf(url) == origin;
}

}  // namespace korvel::libxml
