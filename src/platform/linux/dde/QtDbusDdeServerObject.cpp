/*
 * Carries out the bus calls of DDE clients. Connect gives out a conversation id and records which
 * client it belongs to; later calls pass through Known, which checks that record, then run a
 * handler, and transactions report the result through Answer. A conversation ends by the client's
 * Disconnect, by the client leaving the bus or by End from the server's side, and the first two
 * run the disconnected handler. The slots rely on message(), so they work only while a bus call is
 * being handled.
 */
#include "platform/linux/dde/QtDbusDdeServerObject.h"

#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QTimer>

#include "platform/linux/dde/DdeBusNames.h"

namespace korvel {

namespace {

std::string Bytes(const QByteArray& data) { return std::string(data.constData(), data.size()); }

}  // namespace

QtDbusDdeServerObject::QtDbusDdeServerObject(const QDBusConnection& connection,
                                             const QtDbusDdeServer::Handlers& handlers,
                                             int delay_ms)
    : connection_(connection),
      handlers_(handlers),
      delay_ms_(delay_ms),
      clients_(new QDBusServiceWatcher(QString(), connection,
                                       QDBusServiceWatcher::WatchForUnregistration, this)) {
  QObject::connect(clients_, &QDBusServiceWatcher::serviceUnregistered, this,
                   [this](const QString& client) { OnClientGone(client); });
}

uint QtDbusDdeServerObject::Connect(const QString& topic) {
  const std::string topic_text = topic.toStdString();
  if (!handlers_.accept || !handlers_.accept(topic_text)) {
    // Once an error reply is sent, Qt ignores the slot's return value, so the 0 never reaches the
    // client.
    sendErrorReply(dde_bus::kErrorRefused, QStringLiteral("The topic is not served"));
    return 0;
  }
  const std::uint32_t conversation = next_conversation_++;
  const QString client = message().service();
  conversations_[conversation] = client;
  clients_->addWatchedService(client);
  // The entry is stored before the handler runs, so Conversations() called from it already lists
  // the new id.
  if (handlers_.connected) handlers_.connected(conversation, topic_text);
  return conversation;
}

void QtDbusDdeServerObject::Execute(uint conversation, uint format, const QByteArray& data) {
  (void)format;
  // Known has already sent the error reply, so there is nothing left to answer.
  if (!Known(conversation)) return;
  const bool taken = handlers_.execute && handlers_.execute(conversation, Bytes(data));
  Answer(taken ? nullptr : dde_bus::kErrorNotProcessed, nullptr);
}

void QtDbusDdeServerObject::Poke(uint conversation, const QString& item, uint format,
                                 const QByteArray& data) {
  if (!Known(conversation)) return;
  const bool taken =
      handlers_.poke && handlers_.poke(conversation, item.toStdString(), format, Bytes(data));
  Answer(taken ? nullptr : dde_bus::kErrorNotProcessed, nullptr);
}

QByteArray QtDbusDdeServerObject::Request(uint conversation, const QString& item, uint format) {
  if (!Known(conversation)) return QByteArray();
  std::optional<std::string> answer;
  if (handlers_.request) answer = handlers_.request(conversation, item.toStdString(), format);
  // Only a missing value means no data; an empty string is a valid answer and goes out as an empty
  // array.
  if (!answer) {
    Answer(dde_bus::kErrorNoData, nullptr);
    return QByteArray();
  }
  QByteArray data(answer->data(), static_cast<qsizetype>(answer->size()));
  // The data takes two routes: without a delay Qt sends the returned array, with one Answer sends
  // this copy and the returned array is ignored.
  const QVariant value = QVariant::fromValue(data);
  Answer(nullptr, &value);
  return data;
}

void QtDbusDdeServerObject::Disconnect(uint conversation) {
  if (!Known(conversation)) return;
  // Erased before the handler runs, which therefore no longer finds the conversation.
  conversations_.erase(conversation);
  if (handlers_.disconnected) handlers_.disconnected(conversation);
  DropUnusedWatches();
}

// An unknown id is ignored. The disconnected handler is not run, since the server itself ended the
// conversation.
void QtDbusDdeServerObject::End(std::uint32_t conversation) {
  const auto found = conversations_.find(conversation);
  if (found == conversations_.end()) return;
  // Built before the erase because it takes the client's name from the entry. It goes to that
  // client alone, not to the whole bus.
  QDBusMessage signal = QDBusMessage::createTargetedSignal(
      found->second, dde_bus::kObjectPath, dde_bus::kInterface, QStringLiteral("Disconnected"));
  signal << static_cast<uint>(conversation);
  conversations_.erase(found);
  connection_.send(signal);
}

std::vector<std::uint32_t> QtDbusDdeServerObject::Conversations() const {
  std::vector<std::uint32_t> ids;
  for (const auto& entry : conversations_) ids.push_back(entry.first);
  return ids;
}

bool QtDbusDdeServerObject::Known(uint conversation) {
  const auto found = conversations_.find(conversation);
  // An id counts only for the client that opened it: if 3 belongs to :1.15, a call from :1.20 with
  // 3 gets the same error as an id that does not exist.
  if (found != conversations_.end() && found->second == message().service()) return true;
  sendErrorReply(dde_bus::kErrorUnknownConversation, QStringLiteral("No such conversation"));
  return false;
}

void QtDbusDdeServerObject::Answer(const char* error_name, const QVariant* answer) {
  if (delay_ms_ <= 0) {
    // On success nothing is sent here, as Qt replies by itself when the slot returns.
    if (error_name != nullptr) sendErrorReply(error_name, QStringLiteral("Declined"));
    return;
  }
  // Stops Qt's own reply. The delayed one is built now, because message() is valid only during the
  // call.
  setDelayedReply(true);
  const QDBusMessage reply =
      error_name != nullptr ? message().createErrorReply(error_name, QStringLiteral("Declined"))
      : answer != nullptr   ? message().createReply(*answer)
                            : message().createReply();
  // With this object as context, the timer is dropped if the object is deleted first.
  QTimer::singleShot(delay_ms_, this,
                     [connection = connection_, reply]() mutable { connection.send(reply); });
}

void QtDbusDdeServerObject::OnClientGone(const QString& client) {
  // A client that left the bus ends its conversations as if it had disconnected.
  for (auto it = conversations_.begin(); it != conversations_.end();) {
    if (it->second == client) {
      // The id is copied because the erase destroys the entry. The loop goes on, as one client may
      // hold several conversations, say 1 and 4.
      const std::uint32_t conversation = it->first;
      it = conversations_.erase(it);
      if (handlers_.disconnected) handlers_.disconnected(conversation);
    } else {
      ++it;
    }
  }
  DropUnusedWatches();
}

void QtDbusDdeServerObject::DropUnusedWatches() {
  // Watches are kept only for clients that still have a conversation.
  for (const QString& watched : clients_->watchedServices()) {
    bool in_use = false;
    for (const auto& entry : conversations_) in_use = in_use || entry.second == watched;
    if (!in_use) clients_->removeWatchedService(watched);
  }
}

}  // namespace korvel
