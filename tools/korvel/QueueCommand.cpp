// `korvel queue`: shows the job queue the Scheduler submits mailings to, the
// stand-in for the product's sending program's own view of it.
#include <cstdio>
#include <string>

#include "Commands.h"
#include "platform/linux/stores/SqliteJobQueue.h"
#include "base/RaisedError.h"
#include "shared/cEnvironment.h"

namespace korvel::tool {

namespace {

int List(Backends& backends) {
  const auto queue = backends.open_queue(cEnvironment(backends.environment).DataPath());
  // State() and Jobs() are called on the SQLite queue itself, so a queue of another class cannot
  // be listed; a null queue ends here too, as the cast then gives null.
  auto* stored = dynamic_cast<SqliteJobQueue*>(queue.get());
  if (stored == nullptr) {
    std::fputs("korvel: this job queue cannot list its jobs\n", stderr);
    return kFailed;
  }
  const QueueState state = stored->State();
  // The whole listing is gathered before anything is printed, so an error raised while the jobs
  // are read leaves stdout empty.
  std::string out =
      state.active ? "active mode " + std::to_string(state.mode) + "\n" : "inactive\n";
  for (const SubmittedJob& job : stored->Jobs()) {
    out += "job " + std::to_string(job.number) + " submitted " + job.submitted.DateText() + " " +
           job.submitted.TimeText() + "\n";
    for (const SubmittedProperty& property : job.properties) {
      // A property without a value looks the same as one with an empty value: `name=`.
      out += "  " + property.name + "=" + property.value.value_or("") + "\n";
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return kOk;
}

}  // namespace

// Errors raised while opening or reading the queue become kFailed here.
int RunQueue(const Words& words, Backends& backends) {
  if (words.size() == 1 && words[0] == "list") {
    try {
      return List(backends);
    } catch (const RaisedError& error) {
      return ReportRaisedError(error);
    }
  }
  std::fputs("usage: korvel queue list\n", stderr);
  return kUsage;
}

}  // namespace korvel::tool
