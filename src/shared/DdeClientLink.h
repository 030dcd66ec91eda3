#pragma once
// The programs' one DDE client: a single instance and at most one open
// conversation, kept between exchanges. An exchange never reports failure; a
// server that is missing, refuses or is too slow simply does not get the
// message (or give an answer).
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Dde.h"

namespace korvel {

// The exchanges the programs make.
namespace dde {
inline constexpr char kMainService[] = "DDE_KV_Main";
inline constexpr char kMainTopic[] = "DDE_KV_MTopic";
inline constexpr char kSchedulesCommand[] = "SCHEDULES";
inline constexpr char kStatusItem[] = "STATUS";
inline constexpr std::uint32_t kSchedulesTimeoutMs = 2000;
inline constexpr std::uint32_t kStatusTimeoutMs = 500;

inline constexpr char kEditorTopic[] = "DDE_KV_ETopic";
inline constexpr char kMessageItem[] = "MESSAGE";
inline constexpr char kHtmlFileItem[] = "HTMLFILE";
inline constexpr char kIsHtmlItem[] = "ISHTML";
inline constexpr char kLocationItem[] = "LOCATION";
inline constexpr std::uint32_t kEditorPokeTimeoutMs = 500;
inline constexpr std::uint32_t kEditorRequestTimeoutMs = 2000;
}  // namespace dde

class DdeClientLink {
 public:
  explicit DdeClientLink(Dde& dde) : dde_(dde) {}
  // Closes what is still open, so the port never keeps a callback into a link
  // that is gone.
  ~DdeClientLink();
  DdeClientLink(const DdeClientLink&) = delete;
  DdeClientLink& operator=(const DdeClientLink&) = delete;

  void LinkInitialize();
  void LinkOpenNames(const std::string& service, const std::string& topic, const std::string& item);
  void LinkFreeNames();
  DdeConversationId LinkConnect();
  void LinkDisconnect();
  void LinkUninitialize();
  // Reads the instance's last error, which clears it there.
  std::uint32_t LinkReadLastError();

  void LinkExecute(const std::string& service, const std::string& topic, const std::string& command,
                   std::uint32_t timeout_ms);
  void LinkPoke(const std::string& service, const std::string& topic, const std::string& item,
                const std::string& text, std::uint32_t timeout_ms);
  std::optional<std::string> LinkRequest(const std::string& service, const std::string& topic,
                                         const std::string& item, std::uint32_t timeout_ms);

  DdeInstanceId Instance() const { return instance_; }
  DdeConversationId Conversation() const { return conversation_; }

 private:
  std::optional<std::string> Exchange(const std::string& service, const std::string& topic,
                                      const std::string& item, DdeTransaction type,
                                      const std::string& data, std::uint32_t format,
                                      std::uint32_t timeout_ms);
  void OnEvent(DdeEvent event, DdeConversationId conversation);

  Dde& dde_;
  DdeInstanceId instance_ = 0;
  DdeStringHandle service_ = 0;
  DdeStringHandle topic_ = 0;
  DdeStringHandle item_ = 0;
  DdeConversationId conversation_ = 0;
  bool exchanging_ = false;
};

}  // namespace korvel
