#pragma once
// The standard properties interface (org.freedesktop.DBus.Properties) of an
// object served as a QDBusVirtualObject, whose properties are all read-only.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

namespace korvel {

// Answers `message` when it is a call of the properties interface (Get, GetAll;
// Set and unknown names answered with an error) from `all`, and says whether
// it was one.
bool AnswerReadOnlyProperties(const QDBusMessage& message, const QDBusConnection& connection,
                              const QVariantMap& all);

}  // namespace korvel
