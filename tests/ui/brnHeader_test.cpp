#include "ui/brnHeader.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <vector>

namespace korvel {
namespace {

// Colours far enough apart that every pixel of a rendering can be told apart.
struct Colours {
  const char* name;
  QColor window;
  QColor highlight;
  QColor highlighted_text;
  QColor mid;
  QColor light;
};

const Colours kBlueOnGrey{"BlueOnGrey",        QColor(236, 236, 236), QColor(0, 70, 140),
                          QColor(255, 210, 0), QColor(120, 120, 120), QColor(255, 255, 255)};
const Colours kRedOnWhite{"RedOnWhite",        QColor(255, 255, 255), QColor(170, 20, 30),
                          QColor(0, 230, 120), QColor(90, 90, 160),   QColor(200, 230, 250)};

void PrintTo(const Colours& colours, std::ostream* out) { *out << colours.name; }

QPalette MakePalette(const Colours& colours) {
  QPalette palette;
  palette.setColor(QPalette::Window, colours.window);
  palette.setColor(QPalette::Highlight, colours.highlight);
  palette.setColor(QPalette::HighlightedText, colours.highlighted_text);
  palette.setColor(QPalette::Mid, colours.mid);
  palette.setColor(QPalette::Light, colours.light);
  return palette;
}

QImage Render(brnHeader& header, QSize size) {
  header.resize(size);
  return header.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool Near(QRgb pixel, const QColor& colour, int tolerance) {
  return std::abs(qRed(pixel) - colour.red()) <= tolerance &&
         std::abs(qGreen(pixel) - colour.green()) <= tolerance &&
         std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

std::vector<QPoint> PixelsWhere(const QImage& image, const std::function<bool(QRgb)>& test) {
  std::vector<QPoint> found;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (test(image.pixel(x, y))) found.emplace_back(x, y);
    }
  }
  return found;
}

// Runs the event loop until `done` holds or a generous number of rounds has passed.
void PumpUntil(const std::function<bool()>& done) {
  for (int round = 0; round < 200 && !done(); ++round) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(watched, event);
  }
};

class brnHeaderBand : public ::testing::TestWithParam<Colours> {};

// The band covers its whole area in the palette's highlight colour (rounded
// corners aside) and its text, drawn in the highlighted-text colour, starts at
// the left with a small inset.
TEST_P(brnHeaderBand, FillsItsAreaInTheHighlightAndShowsTheTextAtTheLeft) {
  const Colours& colours = GetParam();
  brnHeader header;
  header.setPalette(MakePalette(colours));
  header.setText("Scheduled mailings");
  const QImage image = Render(header, QSize(320, header.sizeHint().height()));
  const int area = image.width() * image.height();

  const auto background = PixelsWhere(image, [&](QRgb p) { return p == colours.window.rgb(); });
  EXPECT_LT(background.size(), static_cast<size_t>(area / 20));

  // Right of the text, midway down, the band shows the highlight itself.
  const QRgb band_sample = image.pixel(image.width() - 20, image.height() / 2);
  EXPECT_TRUE(Near(band_sample, colours.highlight, 40))
      << std::hex << band_sample << " against " << colours.highlight.rgb();

  const auto text =
      PixelsWhere(image, [&](QRgb p) { return Near(p, colours.highlighted_text, 24); });
  ASSERT_GT(text.size(), 20u);
  int left = image.width();
  int right = 0;
  for (const QPoint& point : text) {
    left = std::min(left, point.x());
    right = std::max(right, point.x());
  }
  EXPECT_GE(left, 3);
  EXPECT_LT(left, 20);
  EXPECT_LT(right, image.width() / 2);
}

INSTANTIATE_TEST_SUITE_P(Palettes, brnHeaderBand, ::testing::Values(kBlueOnGrey, kRedOnWhite));

// Without a text the control is a separator: one etched line across the width,
// centred vertically, and nothing else however tall the layout makes it.
TEST(brnHeaderRule, IsAThinLineAcrossTheMiddle) {
  brnHeader header;
  header.setPalette(MakePalette(kBlueOnGrey));
  const QRgb background = kBlueOnGrey.window.rgb();
  for (const int height : {header.sizeHint().height(), 24, 41}) {
    SCOPED_TRACE(height);
    const QImage image = Render(header, QSize(200, height));

    std::vector<int> drawn_rows;
    for (int y = 0; y < image.height(); ++y) {
      int drawn = 0;
      for (int x = 0; x < image.width(); ++x) drawn += image.pixel(x, y) != background;
      if (drawn == 0) continue;
      drawn_rows.push_back(y);
      EXPECT_GE(drawn, image.width() * 9 / 10) << "row " << y;
    }
    ASSERT_FALSE(drawn_rows.empty());
    EXPECT_LE(drawn_rows.size(), 2u);
    EXPECT_EQ(drawn_rows.back() - drawn_rows.front() + 1, static_cast<int>(drawn_rows.size()));
    EXPECT_LE(std::abs((drawn_rows.front() + drawn_rows.back()) / 2 - height / 2), 1);
  }
}

// The band is as tall as a line of the widget's (bold) font plus padding; the
// rule only a few pixels, whatever the font.
TEST(brnHeaderSize, HintFollowsTheFontAndTheText) {
  int previous_band_height = 0;
  for (const int point_size : {7, 10, 16, 28}) {
    SCOPED_TRACE(point_size);
    brnHeader header;
    QFont font = header.font();
    font.setPointSize(point_size);
    header.setFont(font);
    QFont bold = font;
    bold.setBold(true);
    const QFontMetrics metrics(bold);

    EXPECT_LE(header.sizeHint().height(), 10);
    EXPECT_LE(header.minimumSizeHint().height(), header.sizeHint().height());

    const QString title = "Confirm";
    header.setText(title);
    const QSize band = header.sizeHint();
    EXPECT_GE(band.height(), metrics.height() + 2);
    EXPECT_LT(band.height(), metrics.height() * 2);
    EXPECT_GT(band.width(), metrics.horizontalAdvance(title));
    EXPECT_EQ(header.minimumSizeHint().height(), band.height());
    EXPECT_LT(header.minimumSizeHint().width(), band.width());
    EXPECT_GT(band.height(), previous_band_height);
    previous_band_height = band.height();
  }
}

// Setting a text is read back, repaints the control, and makes a layout give the
// band its height; a change of font on a shown dialog resizes it too.
TEST(brnHeaderText, SettingItRepaintsAndResizesInALayout) {
  QWidget dialog;
  auto* layout = new QVBoxLayout(&dialog);
  auto* header = new brnHeader(&dialog);
  layout->addWidget(header);
  layout->addStretch();
  dialog.resize(300, 200);
  PaintCounter counter;
  header->installEventFilter(&counter);
  dialog.show();
  PumpUntil([&] { return counter.paints > 0; });
  ASSERT_GT(counter.paints, 0);
  const int rule_height = header->height();

  counter.paints = 0;
  header->setText("Mailing sent");
  EXPECT_EQ(header->text(), "Mailing sent");
  PumpUntil([&] { return counter.paints > 0 && header->height() > rule_height; });
  EXPECT_GT(counter.paints, 0);
  EXPECT_GT(header->height(), rule_height);
  EXPECT_EQ(header->height(), header->sizeHint().height());

  // Same height, other words: only the repaint shows the change.
  const int band_height = header->height();
  counter.paints = 0;
  header->setText("Mailing queued");
  EXPECT_EQ(header->text(), "Mailing queued");
  PumpUntil([&] { return counter.paints > 0; });
  EXPECT_GT(counter.paints, 0);
  EXPECT_EQ(header->height(), band_height);

  QFont larger = header->font();
  larger.setPointSize(larger.pointSize() * 2);
  header->setFont(larger);
  PumpUntil([&] { return header->height() > band_height; });
  EXPECT_GT(header->height(), band_height);

  header->setText("");
  EXPECT_TRUE(header->text().isEmpty());
  PumpUntil([&] { return header->height() == rule_height; });
  EXPECT_EQ(header->height(), rule_height);
}

}  // namespace
}  // namespace korvel
