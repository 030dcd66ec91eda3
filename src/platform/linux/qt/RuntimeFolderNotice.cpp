/*
 * A message handler recognises one Qt warning by its leading text and prints it once in the
 * program's own words, passing other messages on; its state is file-wide because Qt takes a bare
 * function pointer.
 */
#include "platform/linux/qt/RuntimeFolderNotice.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

namespace korvel {

namespace {

constexpr std::string_view kQtWarning = "QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to ";

std::string program_name;
std::string own_use;
bool told = false;
QtMessageHandler previous = nullptr;

void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const std::string text = message.toStdString();
  if (!text.starts_with(kQtWarning)) {
    if (previous != nullptr) {
      previous(type, context, message);
    } else {
      std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
      if (type == QtFatalMsg) std::abort();
    }
    return;
  }
  if (told) return;
  told = true;
  std::string folder = text.substr(kQtWarning.size());
  // A folder given as '/tmp/run' in single quotes is printed as /tmp/run. The size test keeps a
  // lone quote mark from counting as both the opening and the closing one.
  if (folder.size() >= 2 && folder.front() == '\'' && folder.back() == '\'') {
    folder = folder.substr(1, folder.size() - 2);
  }
  std::fprintf(stderr, "%s: XDG_RUNTIME_DIR is not set; %s%sQt's runtime files in %s\n",
               program_name.c_str(), own_use.c_str(), own_use.empty() ? "" : ", ", folder.c_str());
}

}  // namespace

void ExplainMissingRuntimeFolder(std::string program, std::string own) {
  // The texts are stored first because a message can arrive as soon as the handler is installed.
  program_name = std::move(program);
  own_use = std::move(own);
  told = false;
  previous = qInstallMessageHandler(Handle);
}

}  // namespace korvel
