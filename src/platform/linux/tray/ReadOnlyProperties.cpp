/*
 * Answers property reads from a map the caller supplies, sending exactly one reply to each call it
 * accepts, so a caller that gets true must not reply again.
 */
#include "platform/linux/tray/ReadOnlyProperties.h"

#include <QDBusVariant>

namespace korvel {

bool AnswerReadOnlyProperties(const QDBusMessage& message, const QDBusConnection& connection,
                              const QVariantMap& all) {
  if (message.interface() != QLatin1String("org.freedesktop.DBus.Properties")) return false;
  const QString member = message.member();
  const QVariantList args = message.arguments();
  if (member == QLatin1String("GetAll")) {
    connection.send(message.createReply(QVariant::fromValue(all)));
  } else if (member == QLatin1String("Get") && args.size() == 2 &&
             all.contains(args[1].toString())) {
    // The declared result of Get is a variant, hence the wrapper around the value.
    connection.send(
        message.createReply(QVariant::fromValue(QDBusVariant(all.value(args[1].toString())))));
  } else if (member == QLatin1String("Set")) {
    connection.send(message.createErrorReply(QDBusError::PropertyReadOnly,
                                             QStringLiteral("the properties are read-only")));
  } else {
    // Reached by an unknown name, a Get with the wrong argument count and any other member.
    connection.send(
        message.createErrorReply(QDBusError::InvalidArgs, QStringLiteral("no such property")));
  }
  return true;
}

}  // namespace korvel
