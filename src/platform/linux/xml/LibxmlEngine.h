#pragma once
// The XML engine on libxml2, libxslt (with the EXSLT extensions) and libcurl.
#include <libxslt/security.h>

#include "platform/XmlEngine.h"
#include "platform/linux/xml/LibxmlFetch.h"
#include "platform/linux/xml/TransformLimits.h"

namespace korvel {

class LibxmlEngine final : public XmlEngine {
 public:
  using Settings = libxml::FetchSettings;

  explicit LibxmlEngine(const Settings& settings = {}, const TransformLimits& limits = {});
  ~LibxmlEngine() override;
  LibxmlEngine(const LibxmlEngine&) = delete;
  LibxmlEngine& operator=(const LibxmlEngine&) = delete;

  // The settings of the environment: KORVEL_CA_FILE names extra trusted
  // certificates for https, KORVEL_FETCH_TIMEOUT_MS bounds a whole transfer,
  // KORVEL_FETCH_MAX_BYTES what one fetch may bring. A value that is not a
  // positive number leaves the default.
  static Settings SettingsFromEnvironment();
  // KORVEL_XSLT_TIMEOUT_S and KORVEL_XSLT_MEMORY_MB, each a whole number above
  // 0; the defaults otherwise.
  static TransformLimits LimitsFromEnvironment();

  std::unique_ptr<XmlDocument> CreateDocument() override;

 private:
  xsltSecurityPrefsPtr security_;
  TransformLimits limits_;
};

}  // namespace korvel
