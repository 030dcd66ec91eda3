// A request round trip through DdeClientLink (string handles, the kept
// conversation, the wait with events running) against a bare QtDBus call of the
// same Request method, both to one server in a thread of its own. Target: the
// link within 2x the bare call, by the median of 10,000 round trips (reported as
// the counter median_us). Run under a session bus: dbus-run-session -- korvel_bench.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <vector>

#include "platform/linux/dde/DdeBusNames.h"
#include "platform/linux/dde/QtDbusDde.h"
#include "platform/linux/dde/QtDbusDdeServer.h"
#include "shared/DdeClientLink.h"

namespace korvel {
namespace {

constexpr int kRoundTrips = 10000;
constexpr char kService[] = "KV_Bench_Editor";

void EnsureApplication() {
  static int argc = 1;
  static char program[] = "korvel_bench";
  static char* argv[] = {program, nullptr};
  if (QCoreApplication::instance() == nullptr) new QCoreApplication(argc, argv);
}

// The server answers "1\0" to every request, on its own thread's event loop, so
// a blocking call from the benchmark's thread can be answered.
class ServerThread {
 public:
  ServerThread() {
    std::promise<bool> ready;
    auto registered = ready.get_future();
    thread_.reset(QThread::create([&ready] {
      QtDbusDdeServer::Handlers handlers;
      handlers.accept = [](const std::string&) { return true; };
      handlers.request = [](std::uint32_t, const std::string&,
                            std::uint32_t) -> std::optional<std::string> {
        return std::string("1\0", 2);
      };
      QtDbusDdeServer server(kService, handlers);
      ready.set_value(server.Registered());
      QEventLoop loop;
      loop.exec();
    }));
    thread_->start();
    ok_ = registered.get();
  }
  ~ServerThread() {
    thread_->quit();
    thread_->wait();
  }
  bool Ok() const { return ok_; }

 private:
  std::unique_ptr<QThread> thread_;
  bool ok_ = false;
};

// The served editor service, or nothing (the benchmark skipped) where there is
// no session bus or the service cannot be offered.
std::unique_ptr<ServerThread> StartServer(benchmark::State& state) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
    state.SkipWithError("no session bus");
    return nullptr;
  }
  EnsureApplication();
  auto server = std::make_unique<ServerThread>();
  if (!server->Ok()) {
    state.SkipWithError("cannot offer the service");
    return nullptr;
  }
  return server;
}

template <typename RoundTrip>
void Measure(benchmark::State& state, RoundTrip round_trip) {
  std::vector<double> micros;
  micros.reserve(kRoundTrips);
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = round_trip();
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
    if (!ok) {
      state.SkipWithError("the round trip failed");
      return;
    }
  }
  std::nth_element(micros.begin(), micros.begin() + micros.size() / 2, micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
}

void BM_DdeRequestThroughLink(benchmark::State& state) {
  const auto server = StartServer(state);
  if (!server) return;
  QtDbusDde dde;
  DdeClientLink link(dde);
  link.LinkInitialize();
  Measure(state, [&link] {
    const auto answer = link.LinkRequest(kService, dde::kEditorTopic, dde::kIsHtmlItem, 2000);
    return answer && answer->size() == 2;
  });
}
BENCHMARK(BM_DdeRequestThroughLink)->Iterations(kRoundTrips)->Unit(benchmark::kMicrosecond);

void BM_DdeRequestBareQtDbus(benchmark::State& state) {
  const auto server = StartServer(state);
  if (!server) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  const QString name = QString::fromStdString(dde_bus::BusNameOf(kService));
  QDBusMessage connect =
      QDBusMessage::createMethodCall(name, dde_bus::kObjectPath, dde_bus::kInterface, "Connect");
  connect << QString(dde::kEditorTopic);
  const QDBusMessage opened = bus.call(connect);
  if (opened.type() != QDBusMessage::ReplyMessage) {
    state.SkipWithError("no conversation");
    return;
  }
  QDBusMessage request = QDBusMessage::createMethodCall(opened.service(), dde_bus::kObjectPath,
                                                        dde_bus::kInterface, "Request");
  request << opened.arguments().at(0).toUInt() << QString(dde::kIsHtmlItem) << 1u;
  Measure(state, [&] {
    const QDBusMessage reply = bus.call(request, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage &&
           reply.arguments().at(0).toByteArray().size() == 2;
  });
}
BENCHMARK(BM_DdeRequestBareQtDbus)->Iterations(kRoundTrips)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace korvel
