#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into a call on the Qt event loop, where the
// program can shut down in order instead of dying in the middle of a step.
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace korvel {

class QtTerminationSignals : public QObject {
 public:
  // `handler` runs on the event loop with the signal's number. One object per
  // process.
  explicit QtTerminationSignals(std::function<void(int)> handler, QObject* parent = nullptr);
  ~QtTerminationSignals() override;

 private:
  std::function<void(int)> handler_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace korvel
