#pragma once
// The command line a subscriber run hands the subscriber program, from the
// "Subscriber" section of the item's job file.
#include <string>
#include <string_view>

#include "platform/ProfileFiles.h"

namespace korvel {

// " /Account=<account> /ShowSession=0|1", beginning with a space: the account
// as the job file names it, "AllAccounts" when it names none or names it in any
// letter case; ShowSession 1 only for the value "1" exactly.
std::string SubscriberCommandLine(const ProfileFiles& profiles, std::string_view job_file);

}  // namespace korvel
