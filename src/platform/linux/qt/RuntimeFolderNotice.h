#pragma once
// Without XDG_RUNTIME_DIR Qt warns in its own words, and repeats itself, about
// the folder it picks instead. The product's programs say it once, in theirs,
// together with what they use themselves.
#include <string>

namespace korvel {

// Installs a Qt message handler, before the application object exists, that
// replaces Qt's warning about the unset XDG_RUNTIME_DIR with one line on
// standard error: "<program>: XDG_RUNTIME_DIR is not set; <own_use>, Qt's
// runtime files in <Qt's folder>" (`own_use` empty: only Qt's folder). Every
// other message goes on to the handler that was there.
void ExplainMissingRuntimeFolder(std::string program, std::string own_use);

}  // namespace korvel
