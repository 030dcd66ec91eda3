#pragma once
// The requests the product's programs leave for each other in settings files
// of the data folder, seen as the program they are meant for would see them:
// each new value once, the files only read, never written.
#include <string>
#include <vector>

#include "platform/ProfileFiles.h"

namespace korvel::tool {

struct RequestPlace {
  std::string file;  // in the data folder
  std::string section;
  std::string key;
};

// "Open Korvel" and "Show Scheduler" ask the main program through this.
inline const RequestPlace kMainProgramRequest{"kv.status", "Mailer", "Status"};
// "Open Delivery Console" asks the Delivery Console through this.
inline const RequestPlace kDeliveryConsoleRequest{"kvmailer.dat", "Delivery Console", "Close"};

class RequestWatch {
 public:
  // How often a watcher is meant to look.
  static constexpr int kIntervalMs = 100;

  // `data_folder` ends in "/".
  RequestWatch(const ProfileFiles& profiles, std::string data_folder,
               std::vector<RequestPlace> places);

  // Looks at each place once and answers a line for every value that changed
  // since the last look, "kv.status [Mailer] Status=SHOW"; the first look
  // answers only the values that are set. A value that went away is answered
  // empty, "kv.status [Mailer] Status=".
  std::vector<std::string> Look();

 private:
  struct Watched {
    RequestPlace place;
    std::string signature;
    std::string value;
    bool seen = false;
  };

  const ProfileFiles& profiles_;
  std::string data_folder_;
  std::vector<Watched> watched_;
};

}  // namespace korvel::tool
