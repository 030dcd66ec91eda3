#pragma once
// The notification icon on a Linux desktop. A panel with a notification-item
// watcher (and a host showing its items) gets our own item over the bus; without
// one, an X11 system tray gets Qt's embedded icon. There is one icon at any
// time: whichever the desktop offers now, switched as watchers come and go.
// Without either, there is none, and the program runs on.
#include <QDBusConnection>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <memory>

#include "platform/TrayIcon.h"

class QDBusServiceWatcher;
class QMenu;
class QSystemTrayIcon;

namespace korvel {

class StatusNotifierItem;

class QtTrayIcon final : public QObject, public TrayIcon {
  Q_OBJECT

 public:
  enum class Host { kNone, kStatusNotifier, kXEmbed };

  // `id` names the item to panels (the program's name).
  QtTrayIcon(QString id, QIcon icon, QDBusConnection bus = QDBusConnection::sessionBus());
  ~QtTrayIcon() override;

  void SetMenu(std::vector<TrayMenuItem> items, std::function<void(int)> chosen) override;
  void SetChecked(int id, bool checked) override;
  void AddTrayIcon(const std::string& tip) override;
  void RemoveTrayIcon() override;
  void WatchTrayRestarts(bool on) override;

  // Where the icon is now.
  Host CurrentHost() const { return host_; }
  // The menu as the program draws it (the embedded icon's; a panel draws the
  // exported one itself).
  QMenu* Menu() const { return menu_.get(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private Q_SLOTS:
  void WatcherChanged();

 private:
  void FindHost();
  void UseHost(Host host);
  void ShowMenuAt(const QPoint& at);
  void Choose(std::size_t index);

  QString id_;
  QIcon icon_;
  QDBusConnection bus_;
  QString tip_;
  std::vector<TrayMenuItem> items_;
  std::function<void(int)> chosen_;
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<StatusNotifierItem> item_;
  std::unique_ptr<QSystemTrayIcon> embedded_;
  QDBusServiceWatcher* watcher_ = nullptr;
  Host host_ = Host::kNone;
  bool added_ = false;
  bool watching_ = false;
  // Answers about the watcher that arrive after a newer question are dropped.
  quint64 question_ = 0;
};

}  // namespace korvel
