#pragma once
// How a DDE service appears on the session bus. Other programs of the product
// serve their services under these names, so the rule is fixed (see
// docs/dde-over-dbus.md).
#include <string>
#include <string_view>

namespace korvel::dde_bus {

inline constexpr char kNamePrefix[] = "org.korvel.Dde.";
inline constexpr char kObjectPath[] = "/org/korvel/Dde";
inline constexpr char kInterface[] = "org.korvel.Dde";

// Error names a server replies with.
inline constexpr char kErrorRefused[] = "org.korvel.Dde.Error.Refused";
inline constexpr char kErrorNoData[] = "org.korvel.Dde.Error.NoData";
inline constexpr char kErrorNotProcessed[] = "org.korvel.Dde.Error.NotProcessed";
inline constexpr char kErrorUnknownConversation[] = "org.korvel.Dde.Error.UnknownConversation";

// The well-known bus name of `service`: kNamePrefix, then the service name with
// ASCII letters lowered and every other byte that is not a-z or 0-9 (and a
// leading digit) written as "_" and two lower-case hex digits. "DDE_KV_Main"
// becomes "org.korvel.Dde.dde_5fkv_5fmain". Empty when the service is empty or
// the name would exceed the bus's 255 bytes.
std::string BusNameOf(std::string_view service);

}  // namespace korvel::dde_bus
