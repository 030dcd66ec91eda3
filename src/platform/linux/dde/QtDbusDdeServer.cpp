/*
 * Offers one DDE service on the session bus by making a private connection, exporting an object on
 * it and then claiming the bus name. The first step that fails sets error_ and leaves object_
 * null, and the later calls check object_, so a server that failed to start does nothing. Calls
 * from clients go straight to the object, which runs the handlers kept here.
 */
#include "platform/linux/dde/QtDbusDdeServer.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <atomic>

#include "DdeBusAdaptor.h"
#include "platform/linux/dde/DdeBusNames.h"
#include "platform/linux/dde/QtDbusDdeServerObject.h"

namespace korvel {

namespace {

std::string NextConnectionName() {
  // Qt hands back the existing connection when a name is reused, so each server needs its own:
  // korvel-dde-server-1, then -2.
  static std::atomic<int> counter{0};
  return "korvel-dde-server-" + std::to_string(++counter);
}

}  // namespace

QtDbusDdeServer::QtDbusDdeServer(const std::string& service, Handlers handlers, int delay_ms)
    : handlers_(std::move(handlers)),
      bus_name_(dde_bus::BusNameOf(service)),
      connection_name_(NextConnectionName()) {
  if (bus_name_.empty()) {
    error_ = "the service name '" + service + "' cannot be offered on the bus";
    return;
  }
  // A connection of its own, so that a client in the same process reaches it
  // through the bus like any other and it leaves the bus when it goes.
  QDBusConnection connection = QDBusConnection::connectToBus(
      QDBusConnection::SessionBus, QString::fromStdString(connection_name_));
  if (!connection.isConnected()) {
    error_ = "no session bus: " + connection.lastError().message().toStdString();
    return;
  }
  object_ = std::make_unique<QtDbusDdeServerObject>(connection, handlers_, delay_ms);
  // The object owns the adaptor. registerObject exports only adaptors by default, so this must
  // come first.
  new DdeBusAdaptor(object_.get());
  if (!connection.registerObject(dde_bus::kObjectPath, object_.get())) {
    error_ = "cannot export the DDE object on the bus";
    object_.reset();
    return;
  }
  // The name is claimed last, so a client that sees it finds the object already exported. Without
  // queueing, a taken name fails at once.
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply =
      connection.interface()->registerService(QString::fromStdString(bus_name_),
                                              QDBusConnectionInterface::DontQueueService,
                                              QDBusConnectionInterface::DontAllowReplacement);
  if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
    error_ = "the service '" + service + "' is already offered on this bus (" + bus_name_ + ")";
    object_.reset();
  }
}

QtDbusDdeServer::~QtDbusDdeServer() {
  // Deleting the object also drops delayed replies still waiting on its timers.
  object_.reset();
  QDBusConnection::disconnectFromBus(QString::fromStdString(connection_name_));
}

void QtDbusDdeServer::EndConversation(std::uint32_t conversation) {
  if (object_) object_->End(conversation);
}

std::vector<std::uint32_t> QtDbusDdeServer::Conversations() const {
  return object_ ? object_->Conversations() : std::vector<std::uint32_t>();
}

}  // namespace korvel
