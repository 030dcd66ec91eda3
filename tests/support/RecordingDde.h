#pragma once
// The DDE layer as a test stands it in for the other program: an instance, string
// handles and one conversation that always open, each step written down in
// `events` ("initialize", "connect SERVICE TOPIC", "disconnect",
// "uninitialize"). What the other program makes of a transaction is the test's:
// it writes ClientTransaction.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Dde.h"

namespace korvel::testing {

class RecordingDde : public Dde {
 public:
  std::uint32_t Initialize(DdeInstanceId& instance, DdeCallback) override {
    instance = 7;
    events.push_back("initialize");
    return kDmlErrNoError;
  }
  bool Uninitialize(DdeInstanceId) override {
    events.push_back("uninitialize");
    return true;
  }
  DdeStringHandle CreateStringHandle(DdeInstanceId, std::string_view text) override {
    names[++last_handle_] = std::string(text);
    return last_handle_;
  }
  bool FreeStringHandle(DdeInstanceId, DdeStringHandle handle) override {
    return names.erase(handle) == 1;
  }
  DdeConversationId Connect(DdeInstanceId, DdeStringHandle service, DdeStringHandle topic) override {
    events.push_back("connect " + names[service] + " " + names[topic]);
    if (on_connect) on_connect();
    return 3;
  }
  bool Disconnect(DdeConversationId) override {
    events.push_back("disconnect");
    return true;
  }
  std::uint32_t GetLastError(DdeInstanceId) override { return kDmlErrNoError; }

  std::vector<std::string> events;
  std::map<DdeStringHandle, std::string> names;
  std::function<void()> on_connect;  // what else happens while the other program is reached

 private:
  DdeStringHandle last_handle_ = 0;
};

}  // namespace korvel::testing
