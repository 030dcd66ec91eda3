#pragma once
// The product's folders on Linux: each from its KORVEL_* variable when set, else
// from the XDG layout and the running program's folder.
#include "platform/HostEnvironment.h"

namespace korvel {

class LinuxHostEnvironment final : public HostEnvironment {
 public:
  std::string DataPath() const override;               // KORVEL_DATA_PATH, ~/.local/share/korvel/
  std::string ProgramPath() const override;            // KORVEL_PROGRAM_PATH, the program's folder
  std::string MailerPath() const override;             // KORVEL_MAILER_PATH, ProgramPath + kvmailer
  std::string SubscriberProgramPath() const override;  // KORVEL_SUBSCRIBER_PROGRAM_PATH, none
  std::string JobMessagePath() const override;         // KORVEL_JOB_MESSAGE_PATH, DataPath + messages/
  std::int32_t RegistryRoot() const override;          // KORVEL_REGISTRY_ROOT, HKEY_CURRENT_USER
  std::string DocumentsPath() const override;          // KORVEL_DOCUMENTS_PATH, XDG documents
  std::string WorkPath() const override;               // KORVEL_WORK_PATH, ~/.cache/korvel/work/
};

}  // namespace korvel
