#pragma once
// A panel's notification-item watcher (org.kde.StatusNotifierWatcher), served
// by the test on a bus of its choosing: it writes down every item that asks to
// be shown, and can go away and come back as a restarting panel does. It
// reports a host (the part of a panel that shows items) unless told not to.
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QString>
#include <vector>

namespace korvel::testing {

class TestStatusNotifierWatcher final : public QDBusVirtualObject {
 public:
  struct Registration {
    QString service;  // what the item gave: a bus name or an object path
    QString sender;   // the unique name of the connection that asked
  };

  explicit TestStatusNotifierWatcher(QDBusConnection bus) : bus_(std::move(bus)) {}
  ~TestStatusNotifierWatcher() override { Stop(); }

  // Takes the watcher's name; answers whether it got it.
  bool Start();
  // Gives the name up and forgets the items, as a panel that quits does.
  void Stop();

  void SetHostRegistered(bool registered) { host_registered_ = registered; }
  const std::vector<Registration>& Registrations() const { return registrations_; }

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  QDBusConnection bus_;
  bool serving_ = false;
  bool host_registered_ = true;
  std::vector<Registration> registrations_;
  QStringList items_;
};

}  // namespace korvel::testing
