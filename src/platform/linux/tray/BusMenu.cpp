/*
 * Serves a flat list of tray entries as a D-Bus menu object and turns a panel's clicks into calls
 * of `chosen_`. SetItems and SetChecked change `items_`, raise `revision_` and signal the change;
 * panels then come back through handleMessage, which builds its answers from `items_` with
 * Properties. Ids from the bus are checked with KnownId before they become positions. A click,
 * whether sent alone or in a group, ends in Clicked, which queues the callback instead of running
 * it inside the bus call.
 */
#include "platform/linux/tray/BusMenu.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMetaObject>

#include "platform/linux/tray/ReadOnlyProperties.h"
#include "platform/linux/tray/TrayBusTypes.h"

namespace korvel {

namespace {

// An entry's id on the bus is its position plus one; 0 is the menu itself.
int IdOf(std::size_t index) { return static_cast<int>(index) + 1; }

// An empty `names` asks for everything, which GetProperty relies on when it passes `{}`. Names the
// entry does not have are left out without an error.
QVariantMap Filtered(const QVariantMap& properties, const QStringList& names) {
  if (names.isEmpty()) return properties;
  QVariantMap kept;
  for (const QString& name : names) {
    if (properties.contains(name)) kept.insert(name, properties.value(name));
  }
  return kept;
}

// QtDBus hands over an integer array from a message still undecoded, as a QDBusArgument, and that
// needs qdbus_cast; a variant that already holds the list is read directly.
QList<int> IntList(const QVariant& value) {
  if (value.canConvert<QDBusArgument>()) return qdbus_cast<QList<int>>(value);
  return value.value<QList<int>>();
}

// A virtual object has no description generated for it, so these signatures have to be kept in
// step by hand with what handleMessage reads and sends. In the layout `(ia{sv}av)` stand the id,
// the property map and the children, each child in a variant.
constexpr const char* kIntrospection = R"xml(  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps" direction="out"/>
      <arg type="a(ias)" name="removedProps" direction="out"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision" direction="out"/>
      <arg type="i" name="parent" direction="out"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id" direction="out"/>
      <arg type="u" name="timestamp" direction="out"/>
    </signal>
  </interface>
)xml";

}  // namespace

BusMenu::BusMenu(QDBusConnection bus, QString path, std::function<void(std::size_t)> chosen)
    : bus_(std::move(bus)), path_(std::move(path)), chosen_(std::move(chosen)) {
  RegisterTrayBusTypes();
}

// Ids are positions, so a new list can give an old id another meaning. The revision therefore
// rises before the signal goes out, and parent 0 declares the whole menu changed. The first call
// announces revision 2.
void BusMenu::SetItems(std::vector<TrayMenuItem> items) {
  items_ = std::move(items);
  ++revision_;
  SendLayoutUpdated(0);
}

void BusMenu::SetChecked(std::size_t index, bool checked) {
  // An index outside the list is ignored, and an unchanged mark sends no signals.
  if (index >= items_.size() || items_[index].checked == checked) return;
  items_[index].checked = checked;
  ++revision_;
  QDBusMessage signal =
      QDBusMessage::createSignal(path_, kInterface, QStringLiteral("ItemsPropertiesUpdated"));
  // Only the changed property is sent: checking the checkable entry at position 2 sends id 3 with
  // `toggle-state` 1. The second list names removed properties; it is empty, but the signal's
  // signature requires it.
  signal << QVariant::fromValue(QList<BusMenuItem>{
                {IdOf(index), Properties(index, {QStringLiteral("toggle-state")})}})
         << QVariant::fromValue(QList<BusMenuItemKeys>{});
  bus_.send(signal);
  SendLayoutUpdated(IdOf(index));
}

void BusMenu::SendLayoutUpdated(int parent) {
  QDBusMessage signal =
      QDBusMessage::createSignal(path_, kInterface, QStringLiteral("LayoutUpdated"));
  // The unsigned revision followed by the signed parent gives the declared argument types `u` and
  // `i`.
  signal << revision_ << parent;
  bus_.send(signal);
}

// `index` must be within `items_`; callers check it, this does not. Empty text makes a separator,
// which has a `type` and nothing else. A label such as "a_b" leaves as "a__b", so that the panel
// shows one underscore.
QVariantMap BusMenu::Properties(std::size_t index, const QStringList& names) const {
  const TrayMenuItem& item = items_[index];
  QVariantMap properties;
  if (item.text.empty()) {
    properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
  } else {
    // An underscore marks an access key in this protocol; ours are meant as written.
    properties.insert(QStringLiteral("label"),
                      QString::fromStdString(item.text).replace('_', QStringLiteral("__")));
    properties.insert(QStringLiteral("enabled"), true);
    properties.insert(QStringLiteral("visible"), true);
    // The toggle properties exist only on checkable entries, so asking a plain entry for
    // `toggle-state` finds nothing.
    if (item.checkable) {
      properties.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
      properties.insert(QStringLiteral("toggle-state"), item.checked ? 1 : 0);
    }
  }
  return Filtered(properties, names);
}

// The upper bound is inclusive because ids run one ahead of positions: with three entries 0 to 3
// are known, -1 and 4 are not. As 0 passes, code that needs an entry must rule it out before
// subtracting one.
bool BusMenu::KnownId(int id) const {
  return id >= 0 && static_cast<std::size_t>(id) <= items_.size();
}

void BusMenu::Clicked(int id) {
  if (id <= 0 || !KnownId(id)) return;
  const auto index = static_cast<std::size_t>(id - 1);
  // A separator has an id like other entries but cannot be chosen.
  if (items_[index].text.empty()) return;
  // After the panel has had its answer, from the event loop.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [chosen = chosen_, index] { chosen(index); }, Qt::QueuedConnection);
}

QString BusMenu::introspect(const QString&) const { return QString::fromLatin1(kIntrospection); }

// True means a reply has been sent, an error reply included; false leaves the call to QtDBus,
// which answers it with an error. Each method is matched by name and argument count, so a known
// name with the wrong count also ends in false.
bool BusMenu::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
  const QString member = message.member();
  const QVariantList args = message.arguments();
  const auto reply_error = [&](const char* text) {
    connection.send(message.createErrorReply(QDBusError::InvalidArgs, QString::fromLatin1(text)));
    return true;
  };

  // This comes before the interface check below, which would turn the properties interface away.
  // The version is written `3u` because the property is declared unsigned.
  if (AnswerReadOnlyProperties(message, connection,
                               {{QStringLiteral("Version"), 3u},
                                {QStringLiteral("TextDirection"), QStringLiteral("ltr")},
                                {QStringLiteral("Status"), QStringLiteral("normal")},
                                {QStringLiteral("IconThemePath"), QStringList()}})) {
    return true;
  }
  // D-Bus lets a caller leave the interface out; the member name alone decides then.
  if (!message.interface().isEmpty() && message.interface() != QLatin1String(kInterface)) {
    return false;
  }

  if (member == QLatin1String("GetLayout") && args.size() == 3) {
    const int parent = args[0].toInt();
    const int depth = args[1].toInt();
    const QStringList names = args[2].toStringList();
    if (!KnownId(parent)) return reply_error("unknown menu entry");
    BusMenuLayoutItem layout;
    layout.id = parent;
    if (parent == 0) {
      layout.properties = Filtered({{QStringLiteral("children-display"), QStringLiteral("submenu")}},
                                   names);
      // The menu is one level deep, so each depth other than 0, negative ones included, gives the
      // same full list. Depth 0 gives the menu's own properties without children.
      if (depth != 0) {
        for (std::size_t i = 0; i < items_.size(); ++i) {
          layout.children.append({IdOf(i), Properties(i, names), {}});
        }
      }
    } else {
      layout.properties = Properties(static_cast<std::size_t>(parent - 1), names);
    }
    QDBusMessage reply = message.createReply();
    reply << revision_ << QVariant::fromValue(layout);
    connection.send(reply);
    return true;
  }
  if (member == QLatin1String("GetGroupProperties") && args.size() == 2) {
    QList<int> ids = IntList(args[0]);
    const QStringList names = args[1].toStringList();
    // No ids means all entries: with three of them the list becomes 1, 2, 3.
    if (ids.isEmpty()) {
      for (std::size_t i = 0; i < items_.size(); ++i) ids.append(IdOf(i));
    }
    QList<BusMenuItem> found;
    for (int id : ids) {
      // Unknown ids and 0 are dropped, as this reply has no place for errors: with three entries,
      // asking for 1 and 9 returns only 1.
      if (id > 0 && KnownId(id)) found.append({id, Properties(static_cast<std::size_t>(id - 1), names)});
    }
    connection.send(message.createReply(QVariant::fromValue(found)));
    return true;
  }
  if (member == QLatin1String("GetProperty") && args.size() == 2) {
    const int id = args[0].toInt();
    // KnownId accepts 0, but 0 has no position in `items_`, so it is refused here.
    if (id <= 0 || !KnownId(id)) return reply_error("unknown menu entry");
    const QVariantMap properties = Properties(static_cast<std::size_t>(id - 1), {});
    const QString name = args[1].toString();
    if (!properties.contains(name)) return reply_error("no such property");
    // The QDBusVariant wrapper makes the reply the declared type `v`; without it the bare value
    // would go out under its own type.
    connection.send(message.createReply(QVariant::fromValue(QDBusVariant(properties.value(name)))));
    return true;
  }
  if (member == QLatin1String("Event") && args.size() == 4) {
    // Other events are acknowledged and otherwise ignored. Clicked only queues the callback, so
    // the reply is sent before the command runs.
    if (args[1].toString() == QLatin1String("clicked")) Clicked(args[0].toInt());
    connection.send(message.createReply());
    return true;
  }
  if (member == QLatin1String("EventGroup") && args.size() == 1) {
    QList<int> unknown;
    // The array of `(isvu)` structures is decoded by hand, so the four reads must follow that
    // order exactly. `data` and `timestamp` are read only to get past them.
    const QDBusArgument events = args[0].value<QDBusArgument>();
    events.beginArray();
    while (!events.atEnd()) {
      int id = 0;
      QString event_id;
      QDBusVariant data;
      uint timestamp = 0;
      events.beginStructure();
      events >> id >> event_id >> data >> timestamp;
      events.endStructure();
      // An unknown id is reported back and does not stop the rest of the group. Id 0 counts as
      // known, so it is not reported, and Clicked ignores it.
      if (!KnownId(id)) {
        unknown.append(id);
      } else if (event_id == QLatin1String("clicked")) {
        Clicked(id);
      }
    }
    events.endArray();
    connection.send(message.createReply(QVariant::fromValue(unknown)));
    return true;
  }
  if (member == QLatin1String("AboutToShow") && args.size() == 1) {
    // The entries never change while shown; the check mark is sent as it changes.
    connection.send(message.createReply(false));
    return true;
  }
  if (member == QLatin1String("AboutToShowGroup") && args.size() == 1) {
    QList<int> unknown;
    for (int id : IntList(args[0])) {
      if (!KnownId(id)) unknown.append(id);
    }
    QDBusMessage reply = message.createReply();
    // The first list, entries needing an update, is empty for the same reason AboutToShow answers
    // false; the second returns the ids not known.
    reply << QVariant::fromValue(QList<int>{}) << QVariant::fromValue(unknown);
    connection.send(reply);
    return true;
  }
  return false;
}

}  // namespace korvel
