#pragma once
// DDE as a client over the session bus. Instances, string handles, conversations
// and last errors are kept here, in the process, so the link sees them as it
// would on Windows; only Connect and the transactions go over the bus (see
// docs/dde-over-dbus.md). One object per thread that uses it, which must run a
// Qt event loop.
#include <QDBusConnection>
#include <QObject>
#include <map>
#include <memory>
#include <string>

#include "platform/Dde.h"

class QDBusPendingCall;
class QDBusServiceWatcher;
class QEventLoop;
class OrgKorvelDdeInterface;

namespace korvel {

class QtDbusDde final : public Dde {
 public:
  // How long Connect waits for a server's answer.
  static constexpr int kConnectTimeoutMs = 2000;

  explicit QtDbusDde(const QDBusConnection& connection = QDBusConnection::sessionBus());
  ~QtDbusDde() override;
  QtDbusDde(const QtDbusDde&) = delete;
  QtDbusDde& operator=(const QtDbusDde&) = delete;

  std::uint32_t Initialize(DdeInstanceId& instance, DdeCallback callback) override;
  bool Uninitialize(DdeInstanceId instance) override;
  DdeStringHandle CreateStringHandle(DdeInstanceId instance, std::string_view text) override;
  bool FreeStringHandle(DdeInstanceId instance, DdeStringHandle handle) override;
  DdeConversationId Connect(DdeInstanceId instance, DdeStringHandle service,
                            DdeStringHandle topic) override;
  bool Disconnect(DdeConversationId conversation) override;
  std::optional<std::string> ClientTransaction(DdeConversationId conversation, DdeTransaction type,
                                               std::string_view data, DdeStringHandle item,
                                               std::uint32_t format,
                                               std::uint32_t timeout_ms) override;
  std::uint32_t GetLastError(DdeInstanceId instance) override;

  // String handles created and not yet freed, over all instances.
  std::size_t LiveStringHandles() const { return strings_.size(); }
  std::size_t OpenConversations() const { return conversations_.size(); }

 private:
  struct InstanceState {
    DdeCallback callback;
    std::uint32_t last_error = kDmlErrNoError;
  };
  struct StringEntry {
    DdeInstanceId instance;
    std::string text;
  };
  struct ConversationState {
    DdeInstanceId instance;
    QString bus_name;  // the service's well-known name
    QString server;    // the unique name that answered Connect
    std::uint32_t server_conversation;
    std::unique_ptr<OrgKorvelDdeInterface> proxy;
  };

  std::uint32_t NextId() { return next_id_++; }
  void SetError(DdeInstanceId instance, std::uint32_t error);
  const std::string* StringOf(DdeInstanceId instance, DdeStringHandle handle) const;
  // Waits for `call` with the event loop running; false when the wait ended
  // without an answer because `conversation` (when not 0) ended meanwhile. The
  // call itself carries the time-out; `timeout_ms` only bounds the wait.
  bool Await(QDBusPendingCall& call, DdeConversationId conversation, int timeout_ms);
  // Forgets the conversation and, when `tell_client`, runs its instance's callback.
  void End(DdeConversationId conversation, bool tell_client);
  void OnOwnerChanged(const QString& name, const QString& new_owner);
  void DropUnusedWatches();

  QDBusConnection connection_;
  QObject context_;  // receiver for bus signals; they die with it
  QDBusServiceWatcher* watcher_;
  std::uint32_t next_id_ = 1;
  std::map<DdeInstanceId, InstanceState> instances_;
  std::map<DdeStringHandle, StringEntry> strings_;
  std::map<DdeConversationId, ConversationState> conversations_;
  // The wait in progress, if any: transactions started during it are refused.
  QEventLoop* waiting_loop_ = nullptr;
  DdeConversationId waiting_conversation_ = 0;
  bool waiting_conversation_ended_ = false;
};

}  // namespace korvel
