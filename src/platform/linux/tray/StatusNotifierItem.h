#pragma once
// The program's notification item on the session bus (org.kde.StatusNotifierItem
// at /StatusNotifierItem, its menu at /MenuBar), served by us rather than by
// Qt's tray icon, which decides once per process whether a watcher exists and
// so never uses one that appears later. Registering with a watcher is
// Register(); a watcher that restarts forgets its items, so the owner calls it
// again then.
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QIcon>
#include <QObject>
#include <QPoint>
#include <functional>
#include <memory>

#include "platform/linux/tray/BusMenu.h"

namespace korvel {

class StatusNotifierItem final : public QDBusVirtualObject {
 public:
  static constexpr const char* kInterface = "org.kde.StatusNotifierItem";
  static constexpr const char* kItemPath = "/StatusNotifierItem";
  static constexpr const char* kMenuPath = "/MenuBar";
  static constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
  static constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

  // `context_menu` is asked to show the menu at a screen point, for a panel that
  // asks the item to draw its menu itself instead of reading the exported one.
  StatusNotifierItem(QDBusConnection bus, QString id, QIcon icon,
                     std::function<void(QPoint)> context_menu,
                     std::function<void(std::size_t)> menu_chosen);
  ~StatusNotifierItem() override;

  BusMenu& Menu() { return *menu_; }
  void SetToolTip(const QString& tip);

  // Publishes the item under its bus name (once) and asks the watcher to show
  // it. The answer comes later; a refusal is not retried here.
  void Register();
  // Takes the item off the bus: its name goes, and a watcher drops it.
  void Withdraw();
  bool Published() const { return published_; }
  const QString& ServiceName() const { return service_; }

  QString introspect(const QString& path) const override;
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

 private:
  QVariantMap AllProperties() const;
  void Emit(const char* name);

  QDBusConnection bus_;
  QString id_;
  QString service_;
  QString tip_;
  QVariant pixmaps_;
  std::function<void(QPoint)> context_menu_;
  std::unique_ptr<BusMenu> menu_;
  bool objects_registered_ = false;
  bool published_ = false;
};

}  // namespace korvel
