/*
 * Puts the tray icon on the bus as a notification item and answers the panels that show it.
 * Register exports the item and its menu, takes the bus name and then asks the watcher to list it;
 * Withdraw gives up only the name, so a later Register can publish the same objects again.
 * Property reads are answered from AllProperties, which uses the current `tip_` and the images
 * made at construction. A ContextMenu call goes to the owner's callback, while the exported menu
 * is answered by the BusMenu owned here.
 */
#include "platform/linux/tray/StatusNotifierItem.h"

#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QImage>
#include <QMetaObject>
#include <QtEndian>

#include "platform/linux/tray/ReadOnlyProperties.h"
#include "platform/linux/tray/TrayBusTypes.h"

namespace korvel {

namespace {

// The sizes panels pick from; they scale the nearest one.
constexpr int kSizes[] = {16, 22, 24, 32, 48, 64};

// Renders the icon once for each size; a size that yields no image is skipped, so an empty icon
// gives an empty list. Width and height come from the image because QIcon may return a smaller
// pixmap than asked for.
QList<BusImage> Pixmaps(const QIcon& icon) {
  QList<BusImage> images;
  for (int size : kSizes) {
    QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) continue;
    BusImage bus_image{image.width(), image.height(), {}};
    // Four bytes a pixel, with no padding between rows: 22 by 22 takes 1936 bytes. The cast makes
    // the multiplication run in qsizetype rather than int.
    bus_image.pixels.resize(static_cast<qsizetype>(image.width()) * image.height() * 4);
    auto* out = reinterpret_cast<uchar*>(bus_image.pixels.data());
    for (int y = 0; y < image.height(); ++y) {
      const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
      // A QRgb is a number in the machine's byte order, while the protocol wants alpha, red,
      // green, blue. Writing it big-endian gives that on any machine: opaque red, 0xFFFF0000,
      // becomes FF FF 00 00.
      for (int x = 0; x < image.width(); ++x, out += 4) qToBigEndian<quint32>(row[x], out);
    }
    images.append(bus_image);
  }
  return images;
}

// The property types here must match the values in AllProperties; `a(iiay)`, for example, is a
// list of BusImage: width, height and pixel bytes.
constexpr const char* kIntrospection = R"xml(  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
)xml";

}  // namespace

// Nothing appears on the bus until Register is called. `menu_` is built from `bus_`, so `bus_`
// must stay declared before it in the class. Process 1234 gets the service name
// org.kde.StatusNotifierItem-1234-1.
StatusNotifierItem::StatusNotifierItem(QDBusConnection bus, QString id, QIcon icon,
                                       std::function<void(QPoint)> context_menu,
                                       std::function<void(std::size_t)> menu_chosen)
    : bus_(std::move(bus)),
      id_(std::move(id)),
      // The name panels expect of an item: one per process and item.
      service_(QStringLiteral("org.kde.StatusNotifierItem-%1-1").arg(::getpid())),
      context_menu_(std::move(context_menu)),
      menu_(std::make_unique<BusMenu>(bus_, QString::fromLatin1(kMenuPath), std::move(menu_chosen))) {
  RegisterTrayBusTypes();
  // Rendered once and kept, so a panel reading the properties does not cause the icon to be drawn
  // again.
  pixmaps_ = QVariant::fromValue(Pixmaps(icon));
}

// The name goes first, then the objects behind it. Both paths are released while `menu_` still
// exists, since members are destroyed only after this body.
StatusNotifierItem::~StatusNotifierItem() {
  Withdraw();
  if (objects_registered_) {
    bus_.unregisterObject(QString::fromLatin1(kItemPath));
    bus_.unregisterObject(QString::fromLatin1(kMenuPath));
  }
}

void StatusNotifierItem::SetToolTip(const QString& tip) {
  if (tip == tip_) return;
  tip_ = tip;
  // Before publishing, the text is only stored and panels read it later. Both signals are needed
  // because `tip_` serves as the tooltip and as the title.
  if (published_) {
    Emit("NewToolTip");
    Emit("NewTitle");
  }
}

// The objects come before the name, so whoever sees the name appear can already call them. On a
// repeated call the finished steps are skipped and only the request to the watcher is sent again.
void StatusNotifierItem::Register() {
  if (!bus_.isConnected()) return;
  if (!objects_registered_) {
    objects_registered_ = bus_.registerVirtualObject(QString::fromLatin1(kItemPath), this) &&
                          bus_.registerVirtualObject(QString::fromLatin1(kMenuPath), menu_.get());
    // The item may have been registered and the menu refused. Taking the item off again lets the
    // next Register start both from the beginning.
    if (!objects_registered_) {
      bus_.unregisterObject(QString::fromLatin1(kItemPath));
      return;
    }
  }
  if (!published_) {
    published_ = bus_.registerService(service_);
    // Without the name there is nothing to announce. The objects stay registered, so the next call
    // retries only the name.
    if (!published_) return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(kWatcherService), QString::fromLatin1(kWatcherPath),
      QString::fromLatin1(kWatcherService), QStringLiteral("RegisterStatusNotifierItem"));
  call << service_;
  // If no watcher is running, the call fails instead of making the bus start one.
  call.setAutoStartService(false);
  // Not waited for: a watcher that hangs must not hold up the program.
  bus_.asyncCall(call);
}

// The objects stay registered and `objects_registered_` stays true, so publishing again needs only
// the name. A second call does nothing.
void StatusNotifierItem::Withdraw() {
  if (!published_) return;
  bus_.unregisterService(service_);
  published_ = false;
}

void StatusNotifierItem::Emit(const char* name) {
  QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kItemPath),
                                                   QString::fromLatin1(kInterface),
                                                   QString::fromLatin1(name));
  if (QByteArray(name) == "NewStatus") signal << QStringLiteral("Active");
  bus_.send(signal);
}

QVariantMap StatusNotifierItem::AllProperties() const {
  // Unused images are sent as an empty list of the right type, because an invalid QVariant has no
  // D-Bus type and could not be sent.
  const QVariant none = QVariant::fromValue(QList<BusImage>{});
  return {
      {QStringLiteral("Category"), QStringLiteral("ApplicationStatus")},
      {QStringLiteral("Id"), id_},
      {QStringLiteral("Title"), tip_},
      {QStringLiteral("Status"), QStringLiteral("Active")},
      {QStringLiteral("WindowId"), 0},
      {QStringLiteral("IconThemePath"), QString()},
      {QStringLiteral("IconName"), QString()},
      {QStringLiteral("IconPixmap"), pixmaps_},
      {QStringLiteral("OverlayIconName"), QString()},
      {QStringLiteral("OverlayIconPixmap"), none},
      {QStringLiteral("AttentionIconName"), QString()},
      {QStringLiteral("AttentionIconPixmap"), none},
      {QStringLiteral("AttentionMovieName"), QString()},
      {QStringLiteral("ToolTip"), QVariant::fromValue(BusToolTip{{}, {}, tip_, {}})},
      // A click is no menu request: only the menu opens the menu.
      {QStringLiteral("ItemIsMenu"), false},
      {QStringLiteral("Menu"), QVariant::fromValue(QDBusObjectPath(kMenuPath))},
  };
}

QString StatusNotifierItem::introspect(const QString&) const {
  return QString::fromLatin1(kIntrospection);
}

// True means the call was answered. The properties interface is tried first, since the interface
// check after it would reject those calls.
bool StatusNotifierItem::handleMessage(const QDBusMessage& message,
                                       const QDBusConnection& connection) {
  const QString member = message.member();
  const QVariantList args = message.arguments();
  if (AnswerReadOnlyProperties(message, connection, AllProperties())) return true;
  if (!message.interface().isEmpty() && message.interface() != QLatin1String(kInterface)) {
    return false;
  }
  if (member == QLatin1String("ContextMenu") && args.size() == 2) {
    const QPoint at(args[0].toInt(), args[1].toInt());
    // Queued so that the panel gets its reply before the menu opens. With `this` as context, Qt
    // drops the call if the item is destroyed first.
    QMetaObject::invokeMethod(this, [this, at] { context_menu_(at); }, Qt::QueuedConnection);
  } else if ((member == QLatin1String("Activate") || member == QLatin1String("SecondaryActivate")) &&
             args.size() == 2) {
    // Clicks on the icon do nothing; the menu is where the commands are.
  } else if (member == QLatin1String("Scroll") && args.size() == 2) {
  } else {
    return false;
  }
  // Ignored clicks and scrolls get this empty reply too; without it the caller would wait until
  // its call timed out.
  connection.send(message.createReply());
  return true;
}

}  // namespace korvel
