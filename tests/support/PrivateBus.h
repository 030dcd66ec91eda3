#pragma once
// A private session bus (PrivateBusDaemon) with the test's own Qt connection to
// it, for tests that serve or look up names there while events run.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QString>
#include <QTest>
#include <atomic>
#include <string>

#include "support/PrivateBusDaemon.h"

namespace korvel::testing {

class PrivateBus {
 public:
  PrivateBus() : connection_name_(QStringLiteral("korvel-test-private-bus-%1").arg(++count_)) {}
  ~PrivateBus() { QDBusConnection::disconnectFromBus(connection_name_); }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  // Empty when the daemon did not start.
  const std::string& Address() const { return daemon_.Address(); }

  // The test's own connection to this bus.
  QDBusConnection Connection() const {
    return QDBusConnection::connectToBus(QString::fromStdString(Address()), connection_name_);
  }

  // Waits, letting events run, until someone owns `name` here (or, with
  // `owned` false, no one does).
  bool WaitForName(const QString& name, int timeout_ms, bool owned = true) const {
    const QDBusConnection bus = Connection();
    return QTest::qWaitFor(
        [&] { return bus.interface() && bus.interface()->isServiceRegistered(name) == owned; },
        timeout_ms);
  }

 private:
  static inline std::atomic<int> count_{0};
  PrivateBusDaemon daemon_;
  QString connection_name_;
};

}  // namespace korvel::testing
