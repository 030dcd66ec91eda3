#pragma once
// The add-on's error reports: a raised error whose description gathers the
// add-on's failure, the parse errors of both documents and the engine error
// that set it off, so the error page can show all of it at once.
#include <cstdint>
#include <string>

#include "platform/XmlDocument.h"
#include "base/RaisedError.h"

namespace korvel::modUtilities {

// "The current error" is passed in explicitly: nullptr stands for none, which
// reads as number 0 with empty texts.
std::string GetSystemErrorText(const RaisedError* current);

std::string GetParseErrorText(const XmlDocument& document);

// Always raises. An add-on error (0x80040000 to 0x80040006) already in flight
// passes through unchanged, so the first, more precise report wins.
[[noreturn]] void RaiseAppError(const XmlDocument* document, const XmlDocument* stylesheet,
                                std::int32_t number, const std::string& description,
                                const std::string& source, const RaisedError* current);

}  // namespace korvel::modUtilities
