/*
 * A signal handler sends the signal's number as one byte through a socket pair, and a notifier on
 * the other end reads it on the event loop and calls the stored function; the descriptors are
 * file-wide because a signal handler receives no context pointer.
 */
#include "platform/linux/qt/QtTerminationSignals.h"

#include <signal.h>
#include <sys/socket.h>
#include <cerrno>
#include <unistd.h>

#include <QSocketNotifier>

namespace korvel {

namespace {

int g_pipe[2] = {-1, -1};

// Only async-signal-safe work here: hand the number to the event loop.
void OnSignal(int number) {
  // write may change errno under the code the signal interrupted, so the old value is put back
  // afterwards.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

QtTerminationSignals::QtTerminationSignals(std::function<void(int)> handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {
  // The pair comes before the handlers that write to it; if it cannot be made, the signals keep
  // their present actions.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0) return;
  notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    unsigned char byte = 0;
    if (::read(g_pipe[0], &byte, 1) == 1 && handler_) handler_(byte);
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(number, &action, nullptr);
}

QtTerminationSignals::~QtTerminationSignals() {
  // The default actions return before the descriptors close, so a later signal does not write to a
  // closed one.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  for (const int number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(number, &action, nullptr);
  ::close(g_pipe[0]);
  ::close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

}  // namespace korvel
