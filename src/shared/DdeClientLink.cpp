/*
 * Runs DDE client exchanges one at a time over a conversation that is kept open between them.
 * LinkInitialize must come first, because the calls that follow pass on the instance it obtains.
 * LinkExecute, LinkPoke and LinkRequest differ only in what they hand to Exchange, which creates
 * the names, connects if needed, runs the transaction and frees the names.
 */
#include "shared/DdeClientLink.h"

namespace korvel {

// The order matters: names and conversation belong to the instance, so it goes last. Each step
// skips what is 0, so a link that was never initialized passes through untouched.
DdeClientLink::~DdeClientLink() {
  LinkFreeNames();
  LinkDisconnect();
  LinkUninitialize();
}

void DdeClientLink::LinkInitialize() {
  instance_ = 0;
  // The callback holds this object's address, so the link must stay in place until it is
  // uninitialized.
  const std::uint32_t error = dde_.Initialize(
      instance_,
      [this](DdeEvent event, DdeConversationId conversation) { OnEvent(event, conversation); });
  if (error != kDmlErrNoError) LinkReadLastError();
}

void DdeClientLink::LinkOpenNames(const std::string& service, const std::string& topic,
                                  const std::string& item) {
  service_ = dde_.CreateStringHandle(instance_, service);
  topic_ = dde_.CreateStringHandle(instance_, topic);
  // Handle 0 stands for no item, which is how an execute goes out.
  item_ = item.empty() ? 0 : dde_.CreateStringHandle(instance_, item);
}

void DdeClientLink::LinkFreeNames() {
  if (service_ != 0) {
    // Service and topic are created together, so the service handle answers for both; the item has
    // its own test because it may be 0.
    dde_.FreeStringHandle(instance_, service_);
    dde_.FreeStringHandle(instance_, topic_);
  }
  if (item_ != 0) dde_.FreeStringHandle(instance_, item_);
  service_ = 0;
  topic_ = 0;
  item_ = 0;
}

DdeConversationId DdeClientLink::LinkConnect() {
  const DdeConversationId conversation = dde_.Connect(instance_, service_, topic_);
  if (conversation == 0) LinkReadLastError();
  return conversation;
}

void DdeClientLink::LinkDisconnect() {
  if (conversation_ != 0 && !dde_.Disconnect(conversation_)) LinkReadLastError();
  // Forgotten even when Disconnect fails, so a broken conversation is not used again.
  conversation_ = 0;
}

void DdeClientLink::LinkUninitialize() {
  if (instance_ != 0 && !dde_.Uninitialize(instance_)) LinkReadLastError();
  instance_ = 0;
}

std::uint32_t DdeClientLink::LinkReadLastError() { return dde_.GetLastError(instance_); }

void DdeClientLink::LinkExecute(const std::string& service, const std::string& topic,
                                const std::string& command, std::uint32_t timeout_ms) {
  Exchange(service, topic, std::string(), DdeTransaction::kExecute, command, kDdeFormatNone,
           timeout_ms);
}

void DdeClientLink::LinkPoke(const std::string& service, const std::string& topic,
                             const std::string& item, const std::string& text,
                             std::uint32_t timeout_ms) {
  Exchange(service, topic, item, DdeTransaction::kPoke, text, kCfText, timeout_ms);
}

std::optional<std::string> DdeClientLink::LinkRequest(const std::string& service,
                                                      const std::string& topic,
                                                      const std::string& item,
                                                      std::uint32_t timeout_ms) {
  return Exchange(service, topic, item, DdeTransaction::kRequest, std::string(), kCfText,
                  timeout_ms);
}

std::optional<std::string> DdeClientLink::Exchange(const std::string& service,
                                                   const std::string& topic,
                                                   const std::string& item, DdeTransaction type,
                                                   const std::string& data, std::uint32_t format,
                                                   std::uint32_t timeout_ms) {
  // An exchange started by an event that runs while this link waits would take
  // over the names the waiting one still has to free; the port would refuse its
  // transaction anyway, so it is refused before it touches anything.
  if (exchanging_) return std::nullopt;
  exchanging_ = true;
  LinkOpenNames(service, topic, item);
  if (conversation_ == 0) conversation_ = LinkConnect();
  std::optional<std::string> answer;
  if (conversation_ != 0) {
    // Events may arrive during this wait, and OnEvent may then clear conversation_; the next
    // exchange connects anew.
    answer = dde_.ClientTransaction(conversation_, type, data, item_, format, timeout_ms);
    if (!answer) LinkReadLastError();
  }
  LinkFreeNames();
  exchanging_ = false;
  // An execute or poke gives no value even when it succeeded, so only a request can tell its
  // caller about a failure.
  if (type != DdeTransaction::kRequest) return std::nullopt;
  return answer;
}

// A disconnect for some other conversation is ignored, so a late event cannot drop the current
// one.
void DdeClientLink::OnEvent(DdeEvent event, DdeConversationId conversation) {
  if (event == DdeEvent::kDisconnect && conversation == conversation_) conversation_ = 0;
}

}  // namespace korvel
