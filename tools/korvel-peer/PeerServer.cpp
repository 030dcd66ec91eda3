// The stand-ins serve a DDE topic on the session bus until SIGTERM or SIGINT,
// one line on stdout per event, flushed at once so that a reader sees each
// event as it happens.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "Peer.h"
#include "PeerServer.h"
#include "base/AsciiCase.h"
#include "platform/linux/dde/QtDbusDdeServer.h"
#include "platform/linux/qt/QtTerminationSignals.h"
#include "shared/DdeClientLink.h"
#include "standin/EventLines.h"

namespace korvel::tool {

namespace {

// What the command line asked for. An absent location or ishtml differs from one given as empty
// text: the first gets no answer to its request, the second gets a lone zero byte.
struct PeerOptions {
  bool editor = false;
  std::string service;
  bool refuse = false;
  int delay_ms = 0;
  std::optional<std::string> location;
  std::optional<std::string> ishtml;
};

// Accepts a whole decimal number from 0 to 3600000 and writes delay_ms only on success. "250"
// gives 250, while "250ms" stops at the m and is refused. A number too big for long comes back
// from strtol as the largest long, which the upper limit refuses too.
bool ParseDelay(const std::string& text, int& delay_ms) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  // Empty text needs its own test: strtol leaves end on the terminating zero there, just as after
  // a good number.
  if (text.empty() || *end != '\0' || value < 0 || value > 3600000) return false;
  delay_ms = static_cast<int>(value);
  return true;
}

bool Parse(const Words& words, PeerOptions& options) {
  if (words.empty() || (words[0] != "main" && words[0] != "editor")) return false;
  options.editor = words[0] == "editor";
  if (!options.editor) options.service = dde::kMainService;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--refuse") {
      options.refuse = true;
      continue;
    }
    // Past --refuse, an option must be followed by a value, and the ++i below consumes it so that
    // the loop does not read it as an option.
    if (i + 1 >= words.size()) return false;
    const std::string& value = words[++i];
    if (word == "--delay") {
      if (!ParseDelay(value, options.delay_ms)) return false;
    } else if (word == "--service" && options.editor) {
      options.service = value;
    } else if (word == "--location" && options.editor) {
      options.location = value;
    } else if (word == "--ishtml" && options.editor) {
      options.ishtml = value;
    } else {
      return false;
    }
  }
  return !options.service.empty();
}

QtDbusDdeServer::Handlers PeerHandlers(const PeerOptions& options) {
  const std::string topic = options.editor ? dde::kEditorTopic : dde::kMainTopic;
  QtDbusDdeServer::Handlers handlers;
  // The topic is captured by copy because the handlers outlive this function's locals.
  handlers.accept = [topic, refuse = options.refuse](const std::string& asked) {
    return !refuse && SameLettersAscii(asked, topic);
  };
  handlers.connected = [](std::uint32_t, const std::string& asked) {
    PrintEventLine("CONNECT " + EscapeEventText(asked));
  };
  handlers.execute = [](std::uint32_t, const std::string& command) {
    PrintEventLine("EXECUTE " + EscapeEventText(command));
    return true;
  };
  handlers.poke = [](std::uint32_t, const std::string& item, std::uint32_t,
                     const std::string& text) {
    PrintEventLine("POKE " + EscapeEventText(item) + " " + EscapeEventText(text));
    return true;
  };
  handlers.request = [options](std::uint32_t, const std::string& item,
                               std::uint32_t) -> std::optional<std::string> {
    PrintEventLine("REQUEST " + EscapeEventText(item));
    // The editor answers as a Windows program would: the text and its
    // terminating zero.
    const std::optional<std::string>* text = nullptr;
    // An item that matches neither name leaves text null and ends up unanswered, like an option
    // that was not given.
    if (SameLettersAscii(item, dde::kLocationItem)) text = &options.location;
    if (SameLettersAscii(item, dde::kIsHtmlItem)) text = &options.ishtml;
    if (text == nullptr || !text->has_value()) return std::nullopt;
    // The count-and-character constructor is needed because a "\0" literal would append nothing.
    // "abc" goes out as four bytes.
    return **text + std::string(1, '\0');
  };
  handlers.disconnected = [](std::uint32_t) { PrintEventLine("DISCONNECT"); };
  return handlers;
}

}  // namespace

int ServePeer(const Words& words, const std::string& program,
              const std::function<void()>& serving) {
  PeerOptions options;
  if (!Parse(words, options)) {
    std::fputs(kPeerUsage, stderr);
    return kUsage;
  }
  // Qt keeps these for the application's whole life.
  std::string name = program;
  int argc = 1;
  char* argv[] = {name.data(), nullptr};
  QCoreApplication app(argc, argv);
  QtTerminationSignals termination([](int) { QCoreApplication::quit(); });
  QtDbusDdeServer server(options.service, PeerHandlers(options), options.delay_ms);
  if (!server.Registered()) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), server.Error().c_str());
    return kFailed;
  }
  // Called before exec() starts the event loop, so it has to return before the loop can run. An
  // empty function is skipped.
  if (serving) serving();
  return QCoreApplication::exec() == 0 ? kOk : kFailed;
}

}  // namespace korvel::tool
