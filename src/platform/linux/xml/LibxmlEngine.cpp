#include "platform/linux/xml/LibxmlEngine.h"

#include <libexslt/exslt.h>
#include <libxml/parser.h>

#include <cstdlib>
#include <mutex>

#include "platform/linux/xml/LibxmlDocument.h"
#include "platform/linux/xml/LibxmlEntityLoader.h"

namespace korvel {

LibxmlEngine::LibxmlEngine(const Settings& settings) {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    exsltRegisterAll();
    libxml::InstallEntityLoaders();
  });
  libxml::InstallRemoteInput(settings);
  // The original engine could not write anything: style sheets may read any
  // document but never write a file, create a folder or send over the
  // network.
  security_ = xsltNewSecurityPrefs();
  xsltSetSecurityPrefs(security_, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
  xsltSetSecurityPrefs(security_, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
  xsltSetSecurityPrefs(security_, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
  xsltSetSecurityPrefs(security_, XSLT_SECPREF_READ_FILE, xsltSecurityAllow);
  xsltSetSecurityPrefs(security_, XSLT_SECPREF_READ_NETWORK, xsltSecurityAllow);
}

LibxmlEngine::~LibxmlEngine() { xsltFreeSecurityPrefs(security_); }

LibxmlEngine::Settings LibxmlEngine::SettingsFromEnvironment() {
  Settings settings;
  if (const char* ca_file = std::getenv("KORVEL_CA_FILE")) settings.ca_file = ca_file;
  if (const char* timeout = std::getenv("KORVEL_FETCH_TIMEOUT_MS")) {
    const long value = std::strtol(timeout, nullptr, 10);
    if (value > 0) settings.timeout_ms = value;
  }
  if (const char* max_bytes = std::getenv("KORVEL_FETCH_MAX_BYTES")) {
    const long long value = std::strtoll(max_bytes, nullptr, 10);
    if (value > 0) settings.max_bytes = value;
  }
  return settings;
}

std::unique_ptr<XmlDocument> LibxmlEngine::CreateDocument() {
  return std::make_unique<LibxmlDocument>(security_);
}

}  // namespace korvel
