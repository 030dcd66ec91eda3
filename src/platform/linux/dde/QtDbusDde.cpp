/*
 * Carries the client side of DDE conversations over D-Bus. Initialize gives out an instance, which
 * owns its string handles and conversations and keeps the last error for GetLastError. Connect
 * opens a conversation with the server behind a bus name, and ClientTransaction sends calls in it.
 * Both look synchronous but wait in Await's nested event loop, where signals and client callbacks
 * go on running, so state must be looked up again after a wait and a second wait is refused.
 * Whether the client, the server or the bus ends a conversation, End takes it down.
 */
#include "platform/linux/dde/QtDbusDde.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <climits>

#include "DdeBusProxy.h"
#include "platform/linux/dde/DdeBusNames.h"

namespace korvel {

namespace {

// Time-outs are the bus's own; this margin only guards against a wait that the
// bus never ends.
constexpr int kGuardMarginMs = 1000;

// DDE has a separate time-out error for each kind of transaction.
std::uint32_t TimeoutError(DdeTransaction type) {
  switch (type) {
    case DdeTransaction::kExecute:
      return kDmlErrExecAckTimeout;
    case DdeTransaction::kPoke:
      return kDmlErrPokeAckTimeout;
    case DdeTransaction::kRequest:
      return kDmlErrDataAckTimeout;
  }
  return kDmlErrSysError;
}

// Time-outs are told by the bus's error type, the server's own answers by error name, and a
// vanished server by type again. What matches none of these, a refusal included, becomes
// kDmlErrPostMsgFailed.
std::uint32_t ErrorOfReply(const QDBusError& error, DdeTransaction type) {
  const QString name = error.name();
  if (error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout ||
      error.type() == QDBusError::TimedOut) {
    return TimeoutError(type);
  }
  if (name == QLatin1String(dde_bus::kErrorNotProcessed) ||
      name == QLatin1String(dde_bus::kErrorNoData)) {
    return kDmlErrNotProcessed;
  }
  if (name == QLatin1String(dde_bus::kErrorUnknownConversation)) return kDmlErrNoConvEstablished;
  if (error.type() == QDBusError::ServiceUnknown || error.type() == QDBusError::Disconnected) {
    return kDmlErrServerDied;
  }
  return kDmlErrPostMsgFailed;
}

}  // namespace

QtDbusDde::QtDbusDde(const QDBusConnection& connection)
    : connection_(connection),
      watcher_(new QDBusServiceWatcher(QString(), connection,
                                       QDBusServiceWatcher::WatchForOwnerChange, &context_)) {
  // With context_ as the receiver, the connection is cut when context_ is destroyed, so the lambda
  // does not outlive the `this` it holds.
  QObject::connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, &context_,
                   [this](const QString& name, const QString&, const QString& new_owner) {
                     OnOwnerChanged(name, new_owner);
                   });
}

// Defined here, where the proxy class is a complete type, as deleting one through its unique_ptr
// needs.
QtDbusDde::~QtDbusDde() = default;

std::uint32_t QtDbusDde::Initialize(DdeInstanceId& instance, DdeCallback callback) {
  // Cleared first, so a failed call leaves 0, which is no instance.
  instance = 0;
  if (!connection_.isConnected()) return kDmlErrSysError;
  instance = NextId();
  instances_[instance].callback = std::move(callback);
  return kDmlErrNoError;
}

bool QtDbusDde::Uninitialize(DdeInstanceId instance) {
  if (instances_.count(instance) == 0) return false;
  // The ids are gathered first because Disconnect erases from conversations_, which must not
  // happen while it is being walked.
  std::vector<DdeConversationId> open;
  for (const auto& [id, state] : conversations_) {
    if (state.instance == instance) open.push_back(id);
  }
  for (const DdeConversationId id : open) Disconnect(id);
  std::erase_if(strings_,
                [instance](const auto& entry) { return entry.second.instance == instance; });
  instances_.erase(instance);
  return true;
}

DdeStringHandle QtDbusDde::CreateStringHandle(DdeInstanceId instance, std::string_view text) {
  if (instances_.count(instance) == 0) return 0;
  // Each call makes a new handle, even for a text that has one already, and each is freed
  // separately. Those left over go with the instance in Uninitialize.
  const DdeStringHandle handle = NextId();
  strings_[handle] = StringEntry{instance, std::string(text)};
  return handle;
}

bool QtDbusDde::FreeStringHandle(DdeInstanceId instance, DdeStringHandle handle) {
  const auto found = strings_.find(handle);
  // A handle of another instance is treated like an unknown one.
  if (found == strings_.end() || found->second.instance != instance) {
    SetError(instance, kDmlErrInvalidParameter);
    return false;
  }
  strings_.erase(found);
  return true;
}

DdeConversationId QtDbusDde::Connect(DdeInstanceId instance, DdeStringHandle service,
                                     DdeStringHandle topic) {
  if (instances_.count(instance) == 0) return 0;
  // A second wait inside the first would overwrite the waiting_ fields that End uses to stop the
  // first one.
  if (waiting_loop_ != nullptr) {
    SetError(instance, kDmlErrReentrancy);
    return 0;
  }
  // These pointers are used only before the wait, during which the client may free the handles.
  const std::string* service_text = StringOf(instance, service);
  const std::string* topic_text = StringOf(instance, topic);
  if (service_text == nullptr || topic_text == nullptr) {
    SetError(instance, kDmlErrInvalidParameter);
    return 0;
  }
  const QString bus_name = QString::fromStdString(dde_bus::BusNameOf(*service_text));
  // No server can own a name that cannot be formed, so this is reported like an absent server.
  if (bus_name.isEmpty()) {
    SetError(instance, kDmlErrNoConvEstablished);
    return 0;
  }
  QDBusMessage message = QDBusMessage::createMethodCall(bus_name, dde_bus::kObjectPath,
                                                        dde_bus::kInterface, "Connect");
  message << QString::fromStdString(*topic_text);
  message.setAutoStartService(false);  // a DDE server is running or absent, never started
  QDBusPendingCall call = connection_.asyncCall(message, kConnectTimeoutMs);
  // There is no conversation yet, hence 0: only the reply or the guard timer ends this wait.
  Await(call, 0, kConnectTimeoutMs);
  const QDBusPendingReply<uint> reply(call);
  if (instances_.count(instance) == 0) return 0;  // uninitialised while waiting
  // Unfinished means that the guard timer ended the wait.
  if (!reply.isFinished() || reply.isError()) {
    SetError(instance, kDmlErrNoConvEstablished);
    return 0;
  }

  const DdeConversationId id = NextId();
  ConversationState& state = conversations_[id];
  state.instance = instance;
  state.bus_name = bus_name;
  // The unique name of the connection that replied. Calls go there from now on, so they stay with
  // this server even if the well-known name passes to another program.
  state.server = reply.reply().service();
  state.server_conversation = reply.value();
  state.proxy =
      std::make_unique<OrgKorvelDdeInterface>(state.server, dde_bus::kObjectPath, connection_);
  // The proxy listens to its server's unique name only, so another program's
  // signal cannot end this conversation.
  QObject::connect(state.proxy.get(), &OrgKorvelDdeInterface::Disconnected, &context_,
                   [this, id](uint server_conversation) {
                     const auto found = conversations_.find(id);
                     if (found != conversations_.end() &&
                         found->second.server_conversation == server_conversation) {
                       End(id, true);
                     }
                   });
  // Both names are watched: the well-known one may move to another program while the server runs
  // on, and the unique one vanishes when the server leaves the bus.
  watcher_->addWatchedService(bus_name);
  watcher_->addWatchedService(state.server);
  // The server may have left before the watch took hold.
  if (!connection_.interface()->isServiceRegistered(state.server).value()) {
    // The client has not been given this id, so it gets the error and no disconnect event.
    End(id, false);
    SetError(instance, kDmlErrNoConvEstablished);
    return 0;
  }
  return id;
}

bool QtDbusDde::Disconnect(DdeConversationId conversation) {
  const auto found = conversations_.find(conversation);
  if (found == conversations_.end()) return false;
  // Nobody waits for the server's acknowledgement.
  QDBusMessage message = QDBusMessage::createMethodCall(found->second.server, dde_bus::kObjectPath,
                                                        dde_bus::kInterface, "Disconnect");
  message << static_cast<uint>(found->second.server_conversation);
  message.setAutoStartService(false);
  connection_.call(message, QDBus::NoBlock);
  // Comes last, since it erases the entry `found` points to. The client asked for this end itself
  // and gets no event.
  End(conversation, false);
  return true;
}

std::optional<std::string> QtDbusDde::ClientTransaction(DdeConversationId conversation,
                                                        DdeTransaction type, std::string_view data,
                                                        DdeStringHandle item, std::uint32_t format,
                                                        std::uint32_t timeout_ms) {
  const auto found = conversations_.find(conversation);
  if (found == conversations_.end()) return std::nullopt;
  const DdeInstanceId instance = found->second.instance;
  if (waiting_loop_ != nullptr) {
    SetError(instance, kDmlErrReentrancy);
    return std::nullopt;
  }
  QString item_text;
  // An execute has no item, so its handle is not looked at.
  if (type != DdeTransaction::kExecute) {
    const std::string* text = StringOf(instance, item);
    if (text == nullptr) {
      SetError(instance, kDmlErrInvalidParameter);
      return std::nullopt;
    }
    item_text = QString::fromStdString(*text);
  }
  // A time-out of 0 becomes 1 ms. The upper bound leaves room for Await to add its margin:
  // 0xFFFFFFFF is cut to 2147482647, and 1000 more is exactly INT_MAX.
  const int timeout =
      static_cast<int>(std::clamp<std::uint32_t>(timeout_ms, 1, INT_MAX - kGuardMarginMs));
  // Neither this reference nor `found` may be used after Await, because the conversation can be
  // erased during the wait. What is needed later, such as `instance`, is copied before it.
  OrgKorvelDdeInterface& proxy = *found->second.proxy;
  proxy.setTimeout(timeout);
  const uint server_conversation = found->second.server_conversation;
  const QByteArray bytes(data.data(), static_cast<qsizetype>(data.size()));
  QDBusPendingCall call = [&]() -> QDBusPendingCall {
    if (type == DdeTransaction::kExecute) return proxy.Execute(server_conversation, format, bytes);
    if (type == DdeTransaction::kPoke)
      return proxy.Poke(server_conversation, item_text, format, bytes);
    return proxy.Request(server_conversation, item_text, format);
  }();
  // The conversation ended during the wait and End has already removed it.
  if (!Await(call, conversation, timeout)) {
    SetError(instance, kDmlErrServerDied);
    return std::nullopt;
  }
  // The guard timer ran out with no answer from the bus. An ordinary time-out arrives as an error
  // reply and is handled below.
  if (!call.isFinished()) {
    SetError(instance, TimeoutError(type));
    return std::nullopt;
  }
  if (call.isError()) {
    const std::uint32_t error = ErrorOfReply(call.error(), type);
    // Set before End runs the client's callback, which may uninitialise the instance.
    SetError(instance, error);
    // The server no longer knows the conversation: it is over for the client too.
    if (error == kDmlErrNoConvEstablished) End(conversation, true);
    return std::nullopt;
  }
  // An empty string is success for execute and poke; failure is nullopt, so callers must test the
  // optional and not the text.
  if (type != DdeTransaction::kRequest) return std::string();
  const QDBusPendingReply<QByteArray> reply(call);
  const QByteArray answer = reply.argumentAt<0>();
  // The length comes from the array, so zero bytes in the data are kept.
  return std::string(answer.constData(), static_cast<std::size_t>(answer.size()));
}

std::uint32_t QtDbusDde::GetLastError(DdeInstanceId instance) {
  const auto found = instances_.find(instance);
  if (found == instances_.end()) return kDmlErrDllNotInitialized;
  // Reading the error also resets it, so a second call answers kDmlErrNoError unless something
  // failed in between.
  return std::exchange(found->second.last_error, kDmlErrNoError);
}

void QtDbusDde::SetError(DdeInstanceId instance, std::uint32_t error) {
  const auto found = instances_.find(instance);
  if (found != instances_.end()) found->second.last_error = error;
}

// The pointer leads into strings_ and is good only until the handle is freed or its instance
// uninitialised.
const std::string* QtDbusDde::StringOf(DdeInstanceId instance, DdeStringHandle handle) const {
  const auto found = strings_.find(handle);
  if (found == strings_.end() || found->second.instance != instance) return nullptr;
  return &found->second.text;
}

// Runs an event loop until the reply arrives, the guard timer fires or End stops it. The answer
// tells whether the conversation survived, not whether a reply came; for that, callers ask
// call.isFinished().
bool QtDbusDde::Await(QDBusPendingCall& call, DdeConversationId conversation, int timeout_ms) {
  if (call.isFinished()) return true;
  QEventLoop loop;
  QDBusPendingCallWatcher watcher(call);
  QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
  // Starts later than the call and runs longer: with a time-out of 5000 ms it fires after 6000, so
  // the bus's own time-out error normally comes first.
  guard.start(timeout_ms + kGuardMarginMs);
  // Set only while the loop runs; a non-null pointer is also what Connect and ClientTransaction
  // take as a wait under way.
  waiting_loop_ = &loop;
  waiting_conversation_ = conversation;
  waiting_conversation_ended_ = false;
  loop.exec();
  waiting_loop_ = nullptr;
  waiting_conversation_ = 0;
  return !waiting_conversation_ended_;
}

// A conversation already gone is ignored, so a server that both signals its disconnect and leaves
// the bus causes one event, not two. The entry is erased before the callback runs, so a client
// calling back in no longer finds the conversation.
void QtDbusDde::End(DdeConversationId conversation, bool tell_client) {
  const auto found = conversations_.find(conversation);
  if (found == conversations_.end()) return;
  const DdeInstanceId instance = found->second.instance;
  // The proxy may be the sender of the signal being handled.
  found->second.proxy.release()->deleteLater();
  conversations_.erase(found);
  // Dropping a watch from inside the watcher's own signal is left to the loop.
  QTimer::singleShot(0, &context_, [this] { DropUnusedWatches(); });
  // The transaction waiting in this conversation can get no useful answer any more; stopping its
  // loop makes Await answer false.
  if (waiting_loop_ != nullptr && waiting_conversation_ == conversation) {
    waiting_conversation_ended_ = true;
    waiting_loop_->quit();
  }
  if (!tell_client) return;
  const auto owner = instances_.find(instance);
  if (owner == instances_.end() || !owner->second.callback) return;
  const DdeCallback callback = owner->second.callback;  // it may uninitialise the instance
  callback(DdeEvent::kDisconnect, conversation);
}

void QtDbusDde::OnOwnerChanged(const QString& name, const QString& new_owner) {
  // Gathered first, since End erases entries and its callback may change conversations_ further.
  // An id that is gone by its turn does no harm.
  std::vector<DdeConversationId> gone;
  for (const auto& [id, state] : conversations_) {
    // When the server leaves, `new_owner` is empty and differs from its unique name, so the
    // conversation ends. A change that makes the conversation's own server the owner leaves it
    // alone.
    if ((state.bus_name == name || state.server == name) && new_owner != state.server) {
      gone.push_back(id);
    }
  }
  for (const DdeConversationId id : gone) End(id, true);
}

// Conversations with one server share its watches, so a name is dropped only when no remaining
// conversation uses it as bus name or server. It runs from the event loop after End, and a
// conversation opened in between keeps its watches.
void QtDbusDde::DropUnusedWatches() {
  for (const QString& watched : watcher_->watchedServices()) {
    bool in_use = false;
    for (const auto& entry : conversations_) {
      in_use = in_use || entry.second.bus_name == watched || entry.second.server == watched;
    }
    if (!in_use) watcher_->removeWatchedService(watched);
  }
}

}  // namespace korvel
