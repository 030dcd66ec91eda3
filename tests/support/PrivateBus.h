#pragma once
// A session bus of the test's own (a dbus-daemon it starts and stops), so that
// the names served on it are the test's alone whatever other tests run
// meanwhile. Programs the test starts reach it through Address().
#include <signal.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QString>
#include <QTest>
#include <atomic>
#include <string>

#include "support/RunProgram.h"

namespace korvel::testing {

class PrivateBus {
 public:
  PrivateBus()
      : daemon_("/usr/bin/dbus-daemon", {"--session", "--nofork", "--print-address"}),
        connection_name_(QStringLiteral("korvel-test-private-bus-%1").arg(++count_)) {
    if (!daemon_.WaitForOutput("\n", 10000)) return;
    address_ = daemon_.Output().substr(0, daemon_.Output().find('\n'));
  }
  ~PrivateBus() {
    QDBusConnection::disconnectFromBus(connection_name_);
    daemon_.Signal(SIGTERM);
    daemon_.Wait(5000);
  }
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& Address() const { return address_; }

  // The test's own connection to this bus.
  QDBusConnection Connection() const {
    return QDBusConnection::connectToBus(QString::fromStdString(address_), connection_name_);
  }

  // Waits, letting events run, until someone owns `name` here (or no one does,
  // with `owned` false).
  bool WaitForName(const QString& name, int timeout_ms, bool owned = true) const {
    const QDBusConnection bus = Connection();
    return QTest::qWaitFor(
        [&] { return bus.interface() && bus.interface()->isServiceRegistered(name) == owned; },
        timeout_ms);
  }

 private:
  static inline std::atomic<int> count_{0};
  BackgroundProgram daemon_;
  QString connection_name_;
  std::string address_;
};

}  // namespace korvel::testing
