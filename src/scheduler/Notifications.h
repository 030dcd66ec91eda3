#pragma once
// What the Scheduler tells the product's main program: status lines and the
// reload command over the DDE link, show requests through kv.status. Nothing
// comes back; a main program that is not running misses the message.
#include <string>

#include "platform/ProfileFiles.h"
#include "shared/DdeClientLink.h"

namespace korvel {

inline constexpr char kStatusStarted[] = "Scheduler Status :: Scheduler Started";
inline constexpr char kStatusClosing[] = "Scheduler Status :: Scheduler Closing";

// Pokes `text` as the main program's "STATUS" item.
void PokeStatus(DdeClientLink& link, const std::string& text);

// Asks the main program to reload its schedules.
void RefreshKorvel(DdeClientLink& link);

// Leaves a request ("SHOW" or "SHOWSCH") for the main program in
// `data_path` + "kv.status"; a failed write is silent.
void StatusRequest(ProfileFiles& profiles, const std::string& data_path, const std::string& value);

}  // namespace korvel
