#include "platform/linux/qt/QtPump.h"

#include <QCoreApplication>
#include <QThread>

namespace korvel {

void QtPump::Sleep(std::chrono::milliseconds duration) {
  QThread::msleep(static_cast<unsigned long>(duration.count()));
}

void QtPump::ProcessPendingEvents() {
  // Deferred deletes are what a returning handler leaves behind; they are pending
  // events like any other.
  QCoreApplication::sendPostedEvents(nullptr, 0);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace korvel
