#pragma once
// Port: where the product's folders and settings are on this machine.
#include <cstdint>
#include <string>

namespace korvel {

class HostEnvironment {
 public:
  virtual ~HostEnvironment() = default;

  // Each call may throw RaisedError when its value cannot be determined; folders
  // are answered as found (the host environment component ends them in the
  // separator).
  virtual std::string DataPath() const = 0;
  virtual std::string ProgramPath() const = 0;
  virtual std::string MailerPath() const = 0;
  virtual std::string SubscriberProgramPath() const = 0;
  virtual std::string JobMessagePath() const = 0;
  virtual std::int32_t RegistryRoot() const = 0;  // handle value of a predefined root key
  virtual std::string DocumentsPath() const = 0;
  virtual std::string WorkPath() const = 0;
};

}  // namespace korvel
