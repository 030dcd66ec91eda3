/*
 * Parses the words into a list of messages, then sends them in order over one DDE link. Parsing
 * finishes before Qt or the link is set up, so a bad word means that nothing is sent. Whether a
 * message arrived does not affect the exit status.
 */
#include "TellMain.h"

#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/linux/dde/QtDbusDde.h"
#include "scheduler/Notifications.h"
#include "shared/DdeClientLink.h"

namespace korvel::tool {

int TellMain(const Words& words) {
  struct Message {
    bool refresh;
    std::string status;
  };
  std::vector<Message> messages;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == "refresh") {
      messages.push_back({true, {}});
    } else if (words[i] == "status" && i + 1 < words.size()) {
      messages.push_back({false, words[++i]});
    } else {
      std::fputs("usage: korvel-peer tell (refresh | status TEXT)...\n", stderr);
      return kUsage;
    }
  }
  // QCoreApplication keeps references to argc and argv, so they must outlive app.
  static int argc = 1;
  static char program[] = "korvel";
  static char* argv[] = {program, nullptr};
  QCoreApplication app(argc, argv);
  QtDbusDde dde;
  DdeClientLink link(dde);
  link.LinkInitialize();
  for (const Message& message : messages) {
    if (message.refresh) {
      RefreshKorvel(link);
    } else {
      PokeStatus(link, message.status);
    }
  }
  // The conversation is closed before the instance it belongs to, and each only if it was opened.
  if (link.Conversation() != 0) link.LinkDisconnect();
  if (link.Instance() != 0) link.LinkUninitialize();
  return kOk;
}

}  // namespace korvel::tool
