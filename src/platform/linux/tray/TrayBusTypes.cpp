/*
 * Marshals the tray's structures to and from D-Bus and registers them with Qt. A D-Bus structure
 * carries values without field names, so each reader must take its fields in exactly the order the
 * matching writer puts them. RegisterTrayBusTypes has to run before these types travel in variants
 * or calls, because Qt finds the operators through that registration.
 */
#include "platform/linux/tray/TrayBusTypes.h"

#include <QDBusMetaType>
#include <QDBusVariant>

namespace korvel {

QDBusArgument& operator<<(QDBusArgument& arg, const BusImage& image) {
  arg.beginStructure();
  arg << image.width << image.height << image.pixels;
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, BusImage& image) {
  arg.beginStructure();
  arg >> image.width >> image.height >> image.pixels;
  arg.endStructure();
  return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const BusToolTip& tip) {
  arg.beginStructure();
  arg << tip.icon_name << tip.images << tip.title << tip.description;
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, BusToolTip& tip) {
  arg.beginStructure();
  arg >> tip.icon_name >> tip.images >> tip.title >> tip.description;
  arg.endStructure();
  return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const BusMenuLayoutItem& item) {
  arg.beginStructure();
  arg << item.id << item.properties;
  // Children travel as variants, which is what lets the layout nest.
  arg.beginArray(QMetaType::fromType<QDBusVariant>());
  // A leaf still writes an empty array here, so the signature stays (ia{sv}av) at every depth.
  // Marshalling a child's variant comes back to this operator, so recursion goes as deep as the
  // menu.
  for (const BusMenuLayoutItem& child : item.children) {
    arg << QDBusVariant(QVariant::fromValue(child));
  }
  arg.endArray();
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, BusMenuLayoutItem& item) {
  arg.beginStructure();
  arg >> item.id >> item.properties;
  // The loop below appends, so children already in `item` would otherwise stay in front of the
  // ones read.
  item.children.clear();
  arg.beginArray();
  while (!arg.atEnd()) {
    QDBusVariant child;
    arg >> child;
    // A nested structure arrives in the variant still marshalled; qdbus_cast runs this operator on
    // it again to read the next level.
    item.children.append(qdbus_cast<BusMenuLayoutItem>(child.variant()));
  }
  arg.endArray();
  arg.endStructure();
  return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const BusMenuItem& item) {
  arg.beginStructure();
  arg << item.id << item.properties;
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, BusMenuItem& item) {
  arg.beginStructure();
  arg >> item.id >> item.properties;
  arg.endStructure();
  return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const BusMenuItemKeys& keys) {
  arg.beginStructure();
  arg << keys.id << keys.names;
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, BusMenuItemKeys& keys) {
  arg.beginStructure();
  arg >> keys.id >> keys.names;
  arg.endStructure();
  return arg;
}

void RegisterTrayBusTypes() {
  // The static's initializer runs once, even when threads race to the first call; later calls do
  // nothing.
  static const bool registered = [] {
    qDBusRegisterMetaType<BusImage>();
    // Qt looks up operators by exact type, so a list needs its own registration besides that of
    // its element.
    qDBusRegisterMetaType<QList<BusImage>>();
    qDBusRegisterMetaType<BusToolTip>();
    qDBusRegisterMetaType<BusMenuLayoutItem>();
    qDBusRegisterMetaType<QList<BusMenuLayoutItem>>();
    qDBusRegisterMetaType<BusMenuItem>();
    qDBusRegisterMetaType<QList<BusMenuItem>>();
    qDBusRegisterMetaType<BusMenuItemKeys>();
    qDBusRegisterMetaType<QList<BusMenuItemKeys>>();
    return true;
  }();
  (void)registered;
}

}  // namespace korvel
