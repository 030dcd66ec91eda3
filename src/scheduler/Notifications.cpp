/*
 * Sends the main program its messages, with status text and the reload command going through the
 * caller's link, each under its own timeout.
 */
#include "scheduler/Notifications.h"

#include "shared/modTools.h"

namespace korvel {

void PokeStatus(DdeClientLink& link, const std::string& text) {
  link.LinkPoke(dde::kMainService, dde::kMainTopic, dde::kStatusItem, text, dde::kStatusTimeoutMs);
}

void RefreshKorvel(DdeClientLink& link) {
  link.LinkExecute(dde::kMainService, dde::kMainTopic, dde::kSchedulesCommand,
                   dde::kSchedulesTimeoutMs);
}

// `data_path` must end with a separator, because the file name is appended directly.
void StatusRequest(ProfileFiles& profiles, const std::string& data_path, const std::string& value) {
  modTools::WriteIniValue(profiles, data_path + "kv.status", "Mailer", "Status", value);
}

}  // namespace korvel
