#include "scheduler/app/SystemClose.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include "scheduler/Scheduler.h"

namespace korvel {

namespace {

// The main loop runs at level 1 and a handler's own wait at 2 or more; with no
// loop at all (before the main loop starts, after it ended) nothing is nested
// either.
bool InMainLoop() { return QThread::currentThread()->loopLevel() <= 1; }

}  // namespace

SystemClose::SystemClose(Scheduler& scheduler) : scheduler_(scheduler) {
  // When the session ends the application is told to quit, and the main loop
  // ends without our shut-down having run; it runs now, with no loop left.
  connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
    if (!scheduler_.ShuttingDown() && scheduler_.CloseRequested(CloseKind::kSystemShutdown)) {
      ShutDownIfInMainLoop();
    }
  });
  // A shut-down put off during a nested wait: the main loop, once it is idle
  // again, runs it. The run is queued rather than made from inside the
  // dispatcher's own call, and checks the level again when it comes.
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
      if (retry_posted_ || !scheduler_.ShutDownPending() || !InMainLoop()) return;
      retry_posted_ = true;
      QMetaObject::invokeMethod(
          this,
          [this] {
            retry_posted_ = false;
            ShutDownIfInMainLoop();
          },
          Qt::QueuedConnection);
    });
  }
}

int SystemClose::Run(std::function<void()> started) {
  QTimer::singleShot(0, this, [this, started = std::move(started)] {
    if (scheduler_.StartUp() && started) started();
  });
  const int status = QCoreApplication::exec();
  ShutDownIfInMainLoop();
  return status;
}

void SystemClose::Request() {
  if (scheduler_.ShuttingDown()) {
    // Asked again while the shut-down runs or after it ran: the program is
    // ending; whatever wait it is in, its loops end now too.
    QCoreApplication::exit(0);
    return;
  }
  if (scheduler_.CloseRequested(CloseKind::kSystemShutdown)) ShutDownIfInMainLoop();
}

void SystemClose::ShutDownIfInMainLoop() {
  if (scheduler_.ShutDownPending() && InMainLoop()) scheduler_.ShutDown();
}

}  // namespace korvel
