#pragma once
// The add-on's general unit: the plain-text rendering of an HTML document that a
// plain-text message receives instead of the HTML itself, and its two helpers.
//
// Texts are UTF-8. Where the rendering counts characters (the line wrap, the
// reference window, a row's cell text), it counts one character at every byte
// that is not a UTF-8 continuation byte, so valid UTF-8 counts code points and
// a malformed byte never splits or swallows the markup around it.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "platform/Pump.h"

namespace korvel::modGeneral {

// How long the conversion may run before it lets the window's pending events
// through: short enough for the dialog to feel live, long enough to cost nothing.
inline constexpr std::chrono::milliseconds kPumpInterval{4};

// The plain text for `html`, with CR LF line breaks. Never fails; malformed
// markup yields whatever the rules make of it. While it runs it lets `pump`
// process pending events once every `pump_interval` or so; those handlers may
// re-enter anything but must not touch `html`.
std::string HtmlToText(std::string_view html, Pump& pump,
                       std::chrono::nanoseconds pump_interval = kPumpInterval);

// The same text handed to `write` in pieces of about a megabyte as the
// conversion goes, for a caller that sends it somewhere and need not hold all
// of it: the pieces, joined, are exactly what HtmlToText answers.
void HtmlToTextInPieces(std::string_view html, Pump& pump,
                        const std::function<void(std::string_view)>& write,
                        std::chrono::nanoseconds pump_interval = kPumpInterval);

// The text a character reference stands for, given its name (what stands
// between "&" and ";"); empty when the name stands for nothing.
std::string DecodeEntity(std::string_view name);

// The same text written to `out`, which has room for kLongestDecodedEntity
// bytes; answers how many it wrote. For the conversion's inner loop, which
// must not build a string for every reference.
inline constexpr std::size_t kLongestDecodedEntity = 3;
std::size_t DecodeEntityTo(std::string_view name, char* out);

// `text` without its spaces (code 32); other white space stays.
std::string RemoveSpaces(std::string_view text);

}  // namespace korvel::modGeneral
