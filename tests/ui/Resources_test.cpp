#include "ui/Resources.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <string>

namespace korvel {
namespace {

// Qt reports SVG it cannot render as warnings, not as failures: collect them.
QStringList* g_messages = nullptr;

void CollectMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (g_messages != nullptr && type != QtDebugMsg && type != QtInfoMsg) g_messages->append(text);
}

class ProgramIcons : public ::testing::Test {
 protected:
  void SetUp() override {
    InitKorvelResources();
    g_messages = &messages_;
    previous_ = qInstallMessageHandler(CollectMessage);
  }
  void TearDown() override {
    qInstallMessageHandler(previous_);
    g_messages = nullptr;
  }

  QStringList messages_;
  QtMessageHandler previous_ = nullptr;
};

struct IconCase {
  const char* name;
  int drawn_size;  // the size the picture is designed at
};

const IconCase kIcons[] = {
    {"kvsdlr.svg", 48},
    {"kvsdlr-tray.svg", 16},
    {"confirm.svg", 32},
    {"transform.svg", 48},
};

TEST_F(ProgramIcons, ResourceFolderHoldsExactlyTheProgramIcons) {
  QStringList expected;
  for (const IconCase& icon : kIcons) expected << icon.name;
  expected.sort();
  QStringList listed = QDir(":/icons").entryList(QDir::Files);
  listed.sort();
  EXPECT_EQ(listed, expected);
}

// Every icon renders at the tray's and the dialogs' sizes with something
// visible on it, and its picture is designed at its intended size.
TEST_F(ProgramIcons, EachRendersAtSmallAndDialogSizes) {
  for (const IconCase& entry : kIcons) {
    const QString path = QString(":/icons/") + entry.name;
    SCOPED_TRACE(path.toStdString());

    QImageReader reader(path);
    EXPECT_EQ(reader.size(), QSize(entry.drawn_size, entry.drawn_size));

    const QIcon icon(path);
    ASSERT_FALSE(icon.isNull());
    for (const int size : {16, 32}) {
      SCOPED_TRACE(size);
      const QPixmap pixmap = icon.pixmap(size, size);
      ASSERT_FALSE(pixmap.isNull());
      const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
      EXPECT_EQ(image.size(), QSize(size, size));
      int opaque = 0;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) > 128;
      }
      EXPECT_GT(opaque, size * size / 5);
    }
  }
  EXPECT_TRUE(messages_.isEmpty()) << messages_.join("\n").toStdString();
}

}  // namespace
}  // namespace korvel
