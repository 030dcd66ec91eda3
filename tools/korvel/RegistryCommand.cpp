/*
 * Reads, writes or deletes one registry value as the command's words ask. RunRegistry() points one
 * cRegistry at the root, key and name, and then the action decides what is done with it. A value
 * to be set is first converted to the form its type code needs, so a wrong one is refused before
 * the registry is touched. Binary values are written and shown as the same hexadecimal text.
 */
#include <charconv>
#include <cstdio>
#include <optional>

#include "Commands.h"
#include "base/RaisedError.h"
#include "base/RegistryRootNames.h"
#include "shared/cRegistry.h"

namespace korvel::tool {

namespace {

constexpr const char* kUsageText =
    "usage: korvel registry get ROOT KEY NAME\n"
    "       korvel registry set ROOT KEY NAME TYPE VALUE\n"
    "       korvel registry delete ROOT KEY NAME\n";

// Two digits make one byte, in either letter case: "0aFF" gives 0x0A and 0xFF. An odd length gives
// nothing, while empty text gives zero bytes, which counts as a value.
std::optional<Bytes> ParseHex(const std::string& text) {
  if (text.size() % 2 != 0) return std::nullopt;
  Bytes bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    std::uint8_t byte = 0;
    const auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
    // from_chars stops at a character that is no digit without calling it an error, so "1g" would
    // pass as 1 if the end were not compared.
    if (ec != std::errc() || end != text.data() + i + 2) return std::nullopt;
    bytes.push_back(byte);
  }
  return bytes;
}

// A 32-bit number in decimal; unsigned values above the signed range wrap, as a
// DWORD would.
std::optional<std::int32_t> ParseNumber32(const std::string& text) {
  const char* end = text.data() + text.size();
  std::int64_t number = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), end, number);
  if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  // Parsed in 64 bits so that both ranges fit: 4294967295 is let in and becomes -1 below, while
  // 4294967296 and -2147483649 are refused.
  if (number < INT32_MIN || number > static_cast<std::int64_t>(UINT32_MAX)) return std::nullopt;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(number));
}

// The value VALUE gives for `type`; nothing, with the reason in `problem`, when
// it is not of the form the type needs (the registry would then write nothing,
// and quietly).
std::optional<Variant> ValueFromWords(std::uint32_t type, const std::string& text,
                                      std::string& problem) {
  if (type == 3) {
    if (auto bytes = ParseHex(text)) return *bytes;
    problem = "is not hexadecimal bytes (two digits a byte), which type 3 (REG_BINARY) needs";
    return std::nullopt;
  }
  if (type == 4 || type == 5) {
    if (auto number = ParseNumber32(text)) return *number;
    problem = "is not a decimal 32-bit number, which type " + std::to_string(type) +
              (type == 4 ? " (REG_DWORD)" : " (REG_DWORD_BIG_ENDIAN)") + " needs";
    return std::nullopt;
  }
  // Other type codes take the text as it stands, so the conversion cannot fail for them.
  return text;
}

std::string Hex(const Bytes& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const auto b : bytes) {
    // High half first, the order ParseHex() reads.
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

void PrintValue(std::uint32_t type, const Variant& value) {
  std::string text;
  if (const auto* bytes = std::get_if<Bytes>(&value)) {
    text = Hex(*bytes);
  } else {
    text = ToText(value);
  }
  std::printf("%u\t", type);
  // Written by length, so a zero byte inside the text does not cut it short.
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace

int RunRegistry(const Words& words, Backends& backends) {
  // Four words are the least an action needs. The exact count is checked with each action below,
  // and a wrong count or an unknown action falls through to the usage text at the end.
  if (words.size() < 4) {
    std::fputs(kUsageText, stderr);
    return kUsage;
  }
  const std::string& action = words[0];
  const auto root = ParseRegistryRoot(words[1]);
  if (!root) {
    std::fprintf(stderr, "korvel: '%s' is not a registry root (HKCU, HKLM or a number)\n",
                 words[1].c_str());
    return kUsage;
  }
  cRegistry entry(backends.registry, backends.program_name);
  entry.SetClassKey(*root);
  entry.SetSectionKey(words[2]);
  entry.SetValueKey(words[3]);

  try {
    if (action == "get" && words.size() == 4) {
      // Any value that can be read has a kind; the empty default means it could not.
      const Variant value = entry.Value();
      if (IsEmpty(value)) {
        std::fprintf(stderr, "korvel: no value '%s' under '%s'\n", words[3].c_str(),
                     words[2].c_str());
        return kFailed;
      }
      PrintValue(entry.ValueType(), value);
      return kOk;
    }
    if (action == "set" && words.size() == 6) {
      const auto type = ParseNumber32(words[4]);
      if (!type) {
        std::fprintf(stderr, "korvel: '%s' is not a type code\n", words[4].c_str());
        return kUsage;
      }
      std::string problem;
      const auto value = ValueFromWords(static_cast<std::uint32_t>(*type), words[5], problem);
      if (!value) {
        std::fprintf(stderr, "korvel: '%s' %s; nothing written\n", words[5].c_str(),
                     problem.c_str());
        return kFailed;
      }
      // The cast undoes the wrap in ParseNumber32(), so a code above the signed range comes out as
      // it was typed.
      entry.SetValueType(static_cast<std::uint32_t>(*type));
      entry.SetValue(*value);
      return kOk;
    }
    if (action == "delete" && words.size() == 4) {
      entry.DeleteValue();
      return kOk;
    }
  } catch (const RaisedError& error) {
    return ReportRaisedError(error);
  }
  std::fputs(kUsageText, stderr);
  return kUsage;
}

}  // namespace korvel::tool
