#pragma once
// The tray menu exported on the bus in the menu protocol panels read
// (com.canonical.dbusmenu), for a notification item: the entries as the panel
// shows them, and a panel's click coming back as the entry chosen. The protocol
// has no default entry, so "shown bold" has no counterpart here.
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <functional>
#include <vector>

#include "platform/TrayIcon.h"

namespace korvel {

class BusMenu final : public QDBusVirtualObject {
 public:
  static constexpr const char* kInterface = "com.canonical.dbusmenu";

  // `chosen` takes the position of the entry a panel clicked.
  BusMenu(QDBusConnection bus, QString path, std::function<void(std::size_t)> chosen);

  void SetItems(std::vector<TrayMenuItem> items);
  void SetChecked(std::size_t index, bool checked);
  const QString& Path() const { return path_; }

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  QVariantMap Properties(std::size_t index, const QStringList& names) const;
  bool KnownId(int id) const;
  void Clicked(int id);
  void SendLayoutUpdated(int parent);

  QDBusConnection bus_;
  QString path_;
  std::function<void(std::size_t)> chosen_;
  std::vector<TrayMenuItem> items_;
  uint revision_ = 1;
};

}  // namespace korvel
