#pragma once
// Port: dynamic data exchange as a client. A program opens an instance, names a
// service and a topic with string handles, opens a conversation with the server
// that offers them, and sends transactions over it: an execute (a command), a
// poke (an item and its data) or a request (an item, answered with data).
//
// Handles are plain numbers, 0 meaning "none". Nothing here throws: a failing
// call answers 0, false or no value and records an error code on the instance,
// which GetLastError reads (and thereby clears).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvel {

using DdeInstanceId = std::uint32_t;
using DdeStringHandle = std::uint32_t;
using DdeConversationId = std::uint32_t;

// Clipboard formats a transaction names its data with.
inline constexpr std::uint32_t kDdeFormatNone = 0;  // executes carry a command, no format
inline constexpr std::uint32_t kCfText = 1;

// Error codes, numbered as the Windows DDE library numbers them so that logs and
// other programs of the product read them alike.
inline constexpr std::uint32_t kDmlErrNoError = 0;
inline constexpr std::uint32_t kDmlErrBusy = 0x4001;
inline constexpr std::uint32_t kDmlErrDataAckTimeout = 0x4002;  // a request timed out
inline constexpr std::uint32_t kDmlErrDllNotInitialized = 0x4003;
inline constexpr std::uint32_t kDmlErrExecAckTimeout = 0x4005;
inline constexpr std::uint32_t kDmlErrInvalidParameter = 0x4006;
inline constexpr std::uint32_t kDmlErrNotProcessed = 0x4009;  // the server declined it
inline constexpr std::uint32_t kDmlErrNoConvEstablished = 0x400A;
inline constexpr std::uint32_t kDmlErrPokeAckTimeout = 0x400B;
inline constexpr std::uint32_t kDmlErrPostMsgFailed = 0x400C;  // the message did not get through
inline constexpr std::uint32_t kDmlErrReentrancy = 0x400D;
inline constexpr std::uint32_t kDmlErrServerDied = 0x400E;
inline constexpr std::uint32_t kDmlErrSysError = 0x400F;

enum class DdeTransaction { kExecute, kPoke, kRequest };

enum class DdeEvent {
  // The server ended the conversation, or went away. The conversation id is dead
  // when the callback runs.
  kDisconnect,
};

// Runs on the caller's thread, from its event loop: while the program lets
// pending events run, or while one of this port's calls waits for a server.
using DdeCallback = std::function<void(DdeEvent event, DdeConversationId conversation)>;

class Dde {
 public:
  virtual ~Dde() = default;

  // Opens a client-only instance; `instance` receives its id, or 0 on failure.
  // Answers kDmlErrNoError or the error (there is no instance to record it on).
  // The port keeps `callback` until Uninitialize.
  virtual std::uint32_t Initialize(DdeInstanceId& instance, DdeCallback callback) = 0;

  // Ends every conversation of the instance, frees its string handles and drops
  // its callback. False for an unknown instance.
  virtual bool Uninitialize(DdeInstanceId instance) = 0;

  // A handle for `text` (compared without regard to ASCII case by servers), owned
  // by the caller until FreeStringHandle. 0 for an unknown instance.
  virtual DdeStringHandle CreateStringHandle(DdeInstanceId instance, std::string_view text) = 0;
  virtual bool FreeStringHandle(DdeInstanceId instance, DdeStringHandle handle) = 0;

  // Opens a conversation with the server offering `service` and `topic`. 0 when
  // there is no such server, it refused, or it did not answer in time
  // (kDmlErrNoConvEstablished), or when called while another call of this port
  // waits (kDmlErrReentrancy).
  virtual DdeConversationId Connect(DdeInstanceId instance, DdeStringHandle service,
                                    DdeStringHandle topic) = 0;

  // Ends a conversation the client opened; the client's own callback is not told.
  // False for a conversation that is not open (any more).
  virtual bool Disconnect(DdeConversationId conversation) = 0;

  // Sends one transaction and waits up to `timeout_ms` for the server's answer,
  // letting pending events run meanwhile. `data` is sent byte for byte (executes
  // and pokes; requests send none); `item` is 0 for executes. Answers the data a
  // request got back (every byte the server sent), an empty string for an
  // execute or poke the server took, or no value on failure: time-out, the server
  // declined, the conversation is not open, or a transaction is already waiting
  // on this thread (kDmlErrReentrancy).
  virtual std::optional<std::string> ClientTransaction(DdeConversationId conversation,
                                                       DdeTransaction type, std::string_view data,
                                                       DdeStringHandle item, std::uint32_t format,
                                                       std::uint32_t timeout_ms) = 0;

  // The instance's last error code, which this call resets to kDmlErrNoError.
  // kDmlErrDllNotInitialized for an unknown instance (including 0).
  virtual std::uint32_t GetLastError(DdeInstanceId instance) = 0;
};

}  // namespace korvel
