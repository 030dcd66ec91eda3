#include "platform/linux/tray/QtTrayIcon.h"

#include <QAction>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QSystemTrayIcon>

#include "platform/linux/tray/StatusNotifierItem.h"

namespace korvel {

namespace {

// Qt's embedded icon is a top-level widget of this name; its mouse is ours.
constexpr const char* kEmbeddedWidgetName = "QSystemTrayIconSys";

bool IsEmbeddedIconWidget(QObject* object) {
  return object->isWidgetType() && object->objectName() == QLatin1String(kEmbeddedWidgetName);
}

}  // namespace

QtTrayIcon::QtTrayIcon(QString id, QIcon icon, QDBusConnection bus)
    : id_(std::move(id)), icon_(std::move(icon)), bus_(std::move(bus)) {
  if (bus_.isConnected()) {
    watcher_ = new QDBusServiceWatcher(QString::fromLatin1(StatusNotifierItem::kWatcherService),
                                       bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this, &QtTrayIcon::WatcherChanged);
    // A host (the panel's part that shows items) coming or going changes
    // whether an item would be seen at all.
    for (const char* signal : {"StatusNotifierHostRegistered", "StatusNotifierHostUnregistered"}) {
      bus_.connect(QString::fromLatin1(StatusNotifierItem::kWatcherService),
                   QString::fromLatin1(StatusNotifierItem::kWatcherPath),
                   QString::fromLatin1(StatusNotifierItem::kWatcherService),
                   QString::fromLatin1(signal), this, SLOT(WatcherChanged()));
    }
  }
  qApp->installEventFilter(this);
}

QtTrayIcon::~QtTrayIcon() {
  qApp->removeEventFilter(this);
  RemoveTrayIcon();
}

void QtTrayIcon::SetMenu(std::vector<TrayMenuItem> items, std::function<void(int)> chosen) {
  items_ = std::move(items);
  chosen_ = std::move(chosen);
  menu_ = std::make_unique<QMenu>();
  menu_->setObjectName(QStringLiteral("Main"));
  menu_->setTitle(QStringLiteral("Main"));
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const TrayMenuItem& item = items_[i];
    if (item.text.empty()) {
      menu_->addSeparator();
      continue;
    }
    QAction* action = menu_->addAction(QString::fromStdString(item.text));
    action->setCheckable(item.checkable);
    action->setChecked(item.checked);
    if (item.is_default) menu_->setDefaultAction(action);
    // Queued: the command runs from the event loop once the menu has closed.
    connect(action, &QAction::triggered, this, [this, i] { Choose(i); }, Qt::QueuedConnection);
  }
  if (item_) item_->Menu().SetItems(items_);
}

void QtTrayIcon::Choose(std::size_t index) {
  if (index < items_.size() && chosen_) chosen_(items_[index].id);
}

void QtTrayIcon::SetChecked(int id, bool checked) {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].id != id || items_[i].text.empty()) continue;
    items_[i].checked = checked;
    // Separators are actions too, so positions match.
    if (menu_) menu_->actions().at(static_cast<qsizetype>(i))->setChecked(checked);
    if (item_) item_->Menu().SetChecked(i, checked);
  }
}

void QtTrayIcon::AddTrayIcon(const std::string& tip) {
  tip_ = QString::fromStdString(tip);
  added_ = true;
  if (embedded_) embedded_->setToolTip(tip_);
  if (item_) item_->SetToolTip(tip_);
  FindHost();
}

void QtTrayIcon::RemoveTrayIcon() {
  added_ = false;
  ++question_;
  UseHost(Host::kNone);
}

void QtTrayIcon::WatchTrayRestarts(bool on) { watching_ = on; }

void QtTrayIcon::WatcherChanged() {
  // A watcher that appears or restarts has no items yet: the icon goes there
  // (again). One that goes away leaves the embedded icon, where there is a tray.
  if (added_ && watching_) FindHost();
}

void QtTrayIcon::FindHost() {
  if (!bus_.isConnected()) {
    UseHost(Host::kXEmbed);
    return;
  }
  // Whether a watcher runs and has a host: the same question Qt's own icon
  // asks, asked afresh each time.
  QDBusMessage get = QDBusMessage::createMethodCall(
      QString::fromLatin1(StatusNotifierItem::kWatcherService),
      QString::fromLatin1(StatusNotifierItem::kWatcherPath),
      QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << QString::fromLatin1(StatusNotifierItem::kWatcherService)
      << QStringLiteral("IsStatusNotifierHostRegistered");
  get.setAutoStartService(false);
  const quint64 question = ++question_;
  auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(get, 5000), this);
  connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending, question] {
    pending->deleteLater();
    if (question != question_ || !added_) return;
    const QDBusPendingReply<QDBusVariant> reply = *pending;
    const bool hosted = reply.isValid() && reply.value().variant().toBool();
    UseHost(hosted ? Host::kStatusNotifier : Host::kXEmbed);
  });
}

void QtTrayIcon::UseHost(Host host) {
  // The one that goes, goes first: never two icons.
  if (host != Host::kXEmbed && embedded_) embedded_->hide();
  if (host != Host::kStatusNotifier && item_) item_->Withdraw();
  host_ = host;

  if (host == Host::kStatusNotifier) {
    if (!item_) {
      item_ = std::make_unique<StatusNotifierItem>(
          bus_, id_, icon_, [this](QPoint at) { ShowMenuAt(at); },
          [this](std::size_t index) { Choose(index); });
      item_->Menu().SetItems(items_);
    }
    item_->SetToolTip(tip_);
    // Again after a restart: a new watcher knows no items.
    item_->Register();
  } else if (host == Host::kXEmbed) {
    // Only an X11 display has such a tray; Qt docks the icon in one that starts
    // later or restarts by itself.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
      host_ = Host::kNone;
      return;
    }
    if (!embedded_) {
      // Qt's icon asks once, when the first one is made, whether a watcher
      // runs, and would then be a notification item of its own. It is only
      // ever made here, after the watcher did not answer, so Qt's answer is the
      // same and its icon is the X11 one.
      embedded_ = std::make_unique<QSystemTrayIcon>(icon_);
      // No context menu set: Qt would open it on the button's press.
    }
    embedded_->setToolTip(tip_);
    embedded_->show();
  }
}

void QtTrayIcon::ShowMenuAt(const QPoint& at) {
  // The menu open is the busy mark: further clicks wait for it to close.
  if (!menu_ || menu_->isVisible()) return;
  menu_->popup(at);
}

bool QtTrayIcon::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
      break;
    default:
      return false;
  }
  if (!IsEmbeddedIconWidget(watched)) return false;
  // Only the right button's release opens the menu; every other click on the
  // icon does nothing.
  const auto* mouse = static_cast<QMouseEvent*>(event);
  if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::RightButton) {
    ShowMenuAt(mouse->globalPosition().toPoint());
  }
  return true;
}

}  // namespace korvel
