#include "platform/linux/qt/QtPump.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTimer>

#include "platform/linux/host/PosixFileSystem.h"
#include "shared/modTools.h"
#include "support/TempFolder.h"

namespace korvel {
namespace {

// The quiet delete lets waiting events run before it returns: a handler queued
// before the call has run by the time the call is over.
TEST(QtPump, QuietDeleteRunsEventsAlreadyWaiting) {
  testing::TempFolder folder;
  const std::string file = folder.File("job.job");
  testing::WriteFileBytes(file, "[Job]\r\n");

  bool handler_ran = false;
  QObject context;
  QTimer::singleShot(0, &context, [&] { handler_ran = true; });

  PosixFileSystem files;
  QtPump pump;
  modTools::DeleteFileQuietly(files, pump, file);

  EXPECT_TRUE(handler_ran);
  EXPECT_FALSE(modTools::FileExists(files, file));
}

}  // namespace
}  // namespace korvel
