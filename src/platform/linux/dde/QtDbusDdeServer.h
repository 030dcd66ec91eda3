#pragma once
// The server side of the DDE link: offers one service name on the session bus
// and hands conversations and transactions to handlers. The peer tools and the
// tests serve the product's DDE topics with it; the programs themselves are
// clients only. Handlers run on the creating thread's event loop.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class QtDbusDdeServerObject;

class QtDbusDdeServer {
 public:
  struct Handlers {
    // Whether to open a conversation on `topic`; a missing handler refuses all.
    std::function<bool(const std::string& topic)> accept;
    std::function<void(std::uint32_t conversation, const std::string& topic)> connected;
    // Each answers whether the transaction was taken (false: the client sees it
    // declined). A missing handler declines.
    std::function<bool(std::uint32_t conversation, const std::string& command)> execute;
    std::function<bool(std::uint32_t conversation, const std::string& item, std::uint32_t format,
                       const std::string& data)>
        poke;
    // No value: no data for this item.
    std::function<std::optional<std::string>(std::uint32_t conversation, const std::string& item,
                                             std::uint32_t format)>
        request;
    // The client ended the conversation or left the bus.
    std::function<void(std::uint32_t conversation)> disconnected;
  };

  // Opens its own bus connection and claims the service's bus name; see
  // Registered(). Transactions are answered `delay_ms` after they arrive (their
  // handler runs at once); the event loop keeps running meanwhile.
  QtDbusDdeServer(const std::string& service, Handlers handlers, int delay_ms = 0);
  // Leaves the bus, which ends every conversation for its clients.
  ~QtDbusDdeServer();
  QtDbusDdeServer(const QtDbusDdeServer&) = delete;
  QtDbusDdeServer& operator=(const QtDbusDdeServer&) = delete;

  bool Registered() const { return error_.empty(); }
  // Why the service could not be offered (the name is taken, no bus).
  const std::string& Error() const { return error_; }
  const std::string& BusName() const { return bus_name_; }

  // Ends a conversation from the server's side; its client is told.
  void EndConversation(std::uint32_t conversation);
  std::vector<std::uint32_t> Conversations() const;

 private:
  Handlers handlers_;
  std::string bus_name_;
  std::string connection_name_;
  std::string error_;
  std::unique_ptr<QtDbusDdeServerObject> object_;
};

}  // namespace korvel
