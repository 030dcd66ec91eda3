/*
 * Plays the panel's side of the notification-item protocol on a D-Bus connection. Start puts the
 * object and then the name on the bus; from then on handleMessage answers property reads and
 * registrations by hand, as a virtual object has no generated adaptor. Each registration is
 * written down for the test, acknowledged, and announced with a signal.
 */
#include "support/TestStatusNotifierWatcher.h"

#include <QDBusMessage>
#include <QDBusVariant>

namespace korvel::testing {

namespace {
constexpr const char* kService = "org.kde.StatusNotifierWatcher";
constexpr const char* kPath = "/StatusNotifierWatcher";
}  // namespace

bool TestStatusNotifierWatcher::Start() {
  if (serving_) return true;
  // The object goes up before the name, so a client that sees the name appear can call it at once.
  // If the name is refused, the object is taken down again.
  if (!bus_.registerVirtualObject(QString::fromLatin1(kPath), this)) return false;
  if (!bus_.registerService(QString::fromLatin1(kService))) {
    bus_.unregisterObject(QString::fromLatin1(kPath));
    return false;
  }
  serving_ = true;
  return true;
}

void TestStatusNotifierWatcher::Stop() {
  if (!serving_) return;
  bus_.unregisterService(QString::fromLatin1(kService));
  bus_.unregisterObject(QString::fromLatin1(kPath));
  // Only the item list served on the bus is emptied; registrations_ stays, so a test can count
  // registrations across a restart.
  items_.clear();
  serving_ = false;
}

QString TestStatusNotifierWatcher::introspect(const QString&) const {
  return QStringLiteral(
      "  <interface name=\"org.kde.StatusNotifierWatcher\">\n"
      "    <method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" "
      "direction=\"in\"/></method>\n"
      "    <property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>\n"
      "  </interface>\n");
}

// Returning true tells QtDBus that the message was answered here, even when the answer is an
// error; false leaves it unhandled.
bool TestStatusNotifierWatcher::handleMessage(const QDBusMessage& message,
                                              const QDBusConnection& connection) {
  const QVariantList args = message.arguments();
  if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
    const QVariantMap all{{QStringLiteral("IsStatusNotifierHostRegistered"), host_registered_},
                          {QStringLiteral("RegisteredStatusNotifierItems"), items_},
                          {QStringLiteral("ProtocolVersion"), 0}};
    if (message.member() == QLatin1String("GetAll")) {
      connection.send(message.createReply(QVariant::fromValue(all)));
    } else if (message.member() == QLatin1String("Get") && args.size() == 2 &&
               all.contains(args[1].toString())) {
      // Get must answer with a D-Bus variant, hence the QDBusVariant wrapper; GetAll sends the map
      // as it is.
      connection.send(
          message.createReply(QVariant::fromValue(QDBusVariant(all.value(args[1].toString())))));
    } else {
      connection.send(message.createErrorReply(QDBusError::InvalidArgs, "no such property"));
    }
    return true;
  }
  if (message.member() == QLatin1String("RegisterStatusNotifierItem") && args.size() == 1) {
    const QString service = args[0].toString();
    // The sender is kept beside the given text because an item may give only an object path, which
    // does not say whose it is.
    registrations_.push_back({service, message.service()});
    items_.append(service);
    connection.send(message.createReply());
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(kPath), QString::fromLatin1(kService),
        QStringLiteral("StatusNotifierItemRegistered"));
    signal << service;
    connection.send(signal);
    return true;
  }
  return false;
}

}  // namespace korvel::testing
