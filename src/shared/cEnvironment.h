#pragma once
// Where the product's folders and settings are. Callers create one, read what
// they need and drop it; each property asks the host afresh.
#include <cstdint>
#include <string>

#include "platform/HostEnvironment.h"

namespace korvel {

class cEnvironment {
 public:
  explicit cEnvironment(const HostEnvironment& host) : host_(host) {}

  // Folders end in the separator. Any property may raise RaisedError when the
  // host cannot tell its value.
  std::string DataPath() const;
  std::string ProgramPath() const;
  std::string MailerPath() const;
  std::string SubscriberProgramPath() const;
  std::string JobMessagePath() const;
  std::int32_t RegistryRoot() const;
  std::string DocumentsPath() const;
  std::string WorkPath() const;

 private:
  const HostEnvironment& host_;
};

}  // namespace korvel
