#pragma once
// The structures the notification-item and menu protocols carry on the bus,
// with their marshalling: an image (iiay), a tool tip (sa(iiay)ss), and the
// menu's items ((ia{sv}av) in a layout, (ia{sv}) and (ias) in updates).
#include <QByteArray>
#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace korvel {

// ARGB32 pixels, each in network byte order, as the item protocol wants them.
struct BusImage {
  int width = 0;
  int height = 0;
  QByteArray pixels;
};

struct BusToolTip {
  QString icon_name;
  QList<BusImage> images;
  QString title;
  QString description;
};

struct BusMenuLayoutItem {
  int id = 0;
  QVariantMap properties;
  QList<BusMenuLayoutItem> children;
};

struct BusMenuItem {
  int id = 0;
  QVariantMap properties;
};

struct BusMenuItemKeys {
  int id = 0;
  QStringList names;
};

QDBusArgument& operator<<(QDBusArgument& arg, const BusImage& image);
const QDBusArgument& operator>>(const QDBusArgument& arg, BusImage& image);
QDBusArgument& operator<<(QDBusArgument& arg, const BusToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& arg, BusToolTip& tip);
QDBusArgument& operator<<(QDBusArgument& arg, const BusMenuLayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& arg, BusMenuLayoutItem& item);
QDBusArgument& operator<<(QDBusArgument& arg, const BusMenuItem& item);
const QDBusArgument& operator>>(const QDBusArgument& arg, BusMenuItem& item);
QDBusArgument& operator<<(QDBusArgument& arg, const BusMenuItemKeys& keys);
const QDBusArgument& operator>>(const QDBusArgument& arg, BusMenuItemKeys& keys);

// Makes the types known to the bus layer; safe to call more than once.
void RegisterTrayBusTypes();

}  // namespace korvel

Q_DECLARE_METATYPE(korvel::BusImage)
Q_DECLARE_METATYPE(korvel::BusToolTip)
Q_DECLARE_METATYPE(korvel::BusMenuLayoutItem)
Q_DECLARE_METATYPE(korvel::BusMenuItem)
Q_DECLARE_METATYPE(korvel::BusMenuItemKeys)
