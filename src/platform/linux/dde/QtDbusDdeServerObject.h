#pragma once
// The object a DDE server exports on the bus; the generated adaptor calls its
// slots. It keeps the conversations and hands each call to the server's
// handlers, answering late when the server asks for a delay.
#include <QByteArray>
#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/linux/dde/QtDbusDdeServer.h"

class QDBusServiceWatcher;

namespace korvel {

class QtDbusDdeServerObject : public QObject, protected QDBusContext {
  Q_OBJECT

 public:
  QtDbusDdeServerObject(const QDBusConnection& connection,
                        const QtDbusDdeServer::Handlers& handlers, int delay_ms);

  void End(std::uint32_t conversation);
  std::vector<std::uint32_t> Conversations() const;

 public slots:
  uint Connect(const QString& topic);
  void Execute(uint conversation, uint format, const QByteArray& data);
  void Poke(uint conversation, const QString& item, uint format, const QByteArray& data);
  QByteArray Request(uint conversation, const QString& item, uint format);
  void Disconnect(uint conversation);

 private:
  // Answers the call being handled: an error when `error_name` is set, else
  // `answer` (if any), after the delay when there is one.
  void Answer(const char* error_name, const QVariant* answer);
  bool Known(uint conversation);
  void OnClientGone(const QString& client);
  void DropUnusedWatches();

  QDBusConnection connection_;
  const QtDbusDdeServer::Handlers& handlers_;
  int delay_ms_;
  QDBusServiceWatcher* clients_;
  std::uint32_t next_conversation_ = 1;
  std::map<std::uint32_t, QString> conversations_;  // id -> the client's unique name
};

}  // namespace korvel
