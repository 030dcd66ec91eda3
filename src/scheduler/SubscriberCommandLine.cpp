#include "scheduler/SubscriberCommandLine.h"

#include "base/AsciiCase.h"
#include "scheduler/ScheduledItem.h"
#include "shared/modTools.h"

namespace korvel {

std::string SubscriberCommandLine(const ProfileFiles& profiles, std::string_view job_file) {
  using modTools::ReadIniValue;
  // Read twice, as the subscriber program expects: with no default to name the
  // account, then with "AllAccounts" to tell whether it means all of them.
  const std::string account = ReadIniValue(profiles, job_file, kSubscriberSection, "Account", "");
  const std::string all_or_account =
      ReadIniValue(profiles, job_file, kSubscriberSection, "Account", "AllAccounts");
  std::string line = SameLettersAscii(all_or_account, "AllAccounts")
                         ? std::string(" /Account=AllAccounts")
                         : " /Account=" + account;
  const bool show = ReadIniValue(profiles, job_file, kSubscriberSection, "ShowSession", "0") == "1";
  line += show ? " /ShowSession=1" : " /ShowSession=0";
  return line;
}

}  // namespace korvel
