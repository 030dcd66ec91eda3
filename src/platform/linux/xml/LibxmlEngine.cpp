/*
 * Sets up libxml2, libxslt and EXSLT for the process and hands out documents that work under this
 * engine's rules. The first engine built does the one-time registration, while every engine built
 * publishes its fetch settings and makes its own security preferences. The two environment readers
 * only build values, which take effect when a caller passes them to the constructor.
 */
#include "platform/linux/xml/LibxmlEngine.h"

#include <libexslt/exslt.h>
#include <libxml/parser.h>

#include <cstdlib>
#include <mutex>

#include "platform/linux/xml/LibxmlDocument.h"
#include "platform/linux/xml/LibxmlEntityLoader.h"
#include "platform/linux/xml/LibxmlMemory.h"
#include "platform/linux/xml/MsxslFunctions.h"
#include "platform/linux/xml/StyleSheetNames.h"

namespace korvel {

LibxmlEngine::LibxmlEngine(const Settings& settings, const TransformLimits& limits)
    : limits_(limits) {
  static std::once_flag once;
  std::call_once(once, [] {
    // Before libxml2 allocates anything of its own.
    libxml::BoundLibxmlMemory();
    xmlInitParser();
    exsltRegisterAll();
    libxml::RegisterMsxslFunctions();
    libxml::InstallEntityLoaders();
    // Wraps the style-sheet loader installed just before, so it comes last.
    libxml::EscapeNamesOfLoadedStyleSheets();
  });
  // Outside the call_once on purpose: the settings are shared by the whole process, so the engine
  // built last decides them for later fetches of all engines.
  libxml::InstallRemoteInput(settings);
  // The original engine could not write anything: style sheets may read any
  // document but never write a file, create a folder or send over the
  // network.
  security_ = xsltNewSecurityPrefs();
  xsltSetSecurityPrefs(security_, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
  xsltSetSecurityPrefs(security_, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
  xsltSetSecurityPrefs(security_, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
  // Reading is open at this level because the entity loader decides which origins a document may
  // read from.
  xsltSetSecurityPrefs(security_, XSLT_SECPREF_READ_FILE, xsltSecurityAllow);
  xsltSetSecurityPrefs(security_, XSLT_SECPREF_READ_NETWORK, xsltSecurityAllow);
}

// CreateDocument passes this same pointer to its documents, so the engine alone frees it.
LibxmlEngine::~LibxmlEngine() { xsltFreeSecurityPrefs(security_); }

LibxmlEngine::Settings LibxmlEngine::SettingsFromEnvironment() {
  Settings settings;
  if (const char* ca_file = std::getenv("KORVEL_CA_FILE")) settings.ca_file = ca_file;
  if (const char* timeout = std::getenv("KORVEL_FETCH_TIMEOUT_MS")) {
    // strtol stops at the first character that is no digit: "1500ms" counts as 1500, while "abc"
    // gives 0 and keeps the default.
    const long value = std::strtol(timeout, nullptr, 10);
    if (value > 0) settings.timeout_ms = value;
  }
  if (const char* max_bytes = std::getenv("KORVEL_FETCH_MAX_BYTES")) {
    const long long value = std::strtoll(max_bytes, nullptr, 10);
    if (value > 0) settings.max_bytes = value;
  }
  return settings;
}

TransformLimits LibxmlEngine::LimitsFromEnvironment() {
  TransformLimits limits;
  const auto whole = [](const char* name) -> long {
    const char* text = std::getenv(name);
    if (text == nullptr) return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Stricter than the fetch settings: the number must reach the end of the text, so "30" gives
    // 30 but "30s" and "" give 0, which callers take as not set.
    return end != text && *end == '\0' && value > 0 ? value : 0;
  };
  if (const long seconds = whole("KORVEL_XSLT_TIMEOUT_S")) {
    limits.time_limit = std::chrono::seconds(seconds);
  }
  if (const long megabytes = whole("KORVEL_XSLT_MEMORY_MB")) {
    // Megabytes to bytes: 512 becomes 536870912.
    limits.memory_bound = static_cast<std::size_t>(megabytes) << 20;
  }
  return limits;
}

std::unique_ptr<XmlDocument> LibxmlEngine::CreateDocument() {
  return std::make_unique<LibxmlDocument>(security_, limits_);
}

}  // namespace korvel
