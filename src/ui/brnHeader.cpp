/*
 * Paints a section header: a coloured band with a bold title, or an etched rule when the text is
 * empty. The size hints and paintEvent make the same test on the text, so the space asked for fits
 * what is drawn. Measuring and painting both go through TitleFont, which keeps the two in step.
 */
#include "ui/brnHeader.h"

#include <QFont>
#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QSizePolicy>
#include <QStyle>

namespace korvel {
namespace {

// The rule is an etched line: a dark stroke over a light one, two pixels in all.
constexpr int kRuleThickness = 2;
constexpr int kRuleHeight = 8;
constexpr qreal kBandCornerRadius = 3.0;

}  // namespace

// The fixed vertical policy holds the height to sizeHint, while the width takes whatever the
// layout offers.
brnHeader::brnHeader(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void brnHeader::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  // Going from a band to a rule (or back) changes the height the layout must give.
  updateGeometry();
  // A new text of the same size may leave the geometry alone, so the repaint is asked for
  // separately.
  update();
}

// Derived from the widget's font on each call, so a changed font needs no cached copy refreshed.
QFont brnHeader::TitleFont() const {
  QFont title = font();
  title.setBold(true);
  return title;
}

int brnHeader::HorizontalInset() const { return QFontMetrics(TitleFont()).averageCharWidth() + 2; }

// A third of the line height, but at least 3 pixels: a line of 18 gives 6 above and below, a band
// of 30; a line of 8 gives 3, not 2.
int brnHeader::VerticalPadding() const { return qMax(3, QFontMetrics(TitleFont()).height() / 3); }

QSize brnHeader::sizeHint() const {
  if (text_.isEmpty()) return QSize(kRuleHeight * 4, kRuleHeight);
  const QFontMetrics metrics(TitleFont());
  return QSize(metrics.horizontalAdvance(text_) + 2 * HorizontalInset(),
               metrics.height() + 2 * VerticalPadding());
}

QSize brnHeader::minimumSizeHint() const {
  if (text_.isEmpty()) return QSize(kRuleHeight, kRuleHeight);
  // Narrower than the text is fine: it is elided, but the band keeps its height.
  const QFontMetrics metrics(TitleFont());
  // U+2026 is the ellipsis, so the narrowest band still has room for the mark that elided text
  // ends in.
  return QSize(metrics.horizontalAdvance(QChar(0x2026)) + 2 * HorizontalInset(),
               metrics.height() + 2 * VerticalPadding());
}

void brnHeader::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  if (text_.isEmpty()) {
    PaintRule(painter);
  } else {
    PaintBand(painter);
  }
}

void brnHeader::PaintBand(QPainter& painter) const {
  const QPalette& colours = palette();
  const QColor base = colours.color(QPalette::Highlight);
  QLinearGradient fill(0, 0, 0, height());
  fill.setColorAt(0.0, base.lighter(118));
  fill.setColorAt(1.0, base);

  painter.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath band;
  band.addRoundedRect(QRectF(rect()), kBandCornerRadius, kBandCornerRadius);
  painter.fillPath(band, fill);

  const int inset = HorizontalInset();
  const QRect text_area = rect().adjusted(inset, 0, -inset, 0);
  // A band no wider than its two insets is still filled, but has no room for a title.
  if (text_area.width() <= 0) return;
  const QFont title = TitleFont();
  painter.setFont(title);
  painter.setPen(colours.color(QPalette::HighlightedText));
  const QString shown = QFontMetrics(title).elidedText(text_, Qt::ElideRight, text_area.width());
  // In a right-to-left layout this turns the left alignment into a right one.
  const Qt::Alignment alignment =
      QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter);
  painter.drawText(text_area, static_cast<int>(alignment) | Qt::TextSingleLine, shown);
}

void brnHeader::PaintRule(QPainter& painter) const {
  const QPalette& colours = palette();
  // Centres the two strokes: at a height of 8 the dark one is on row 3 and the light one on row 4.
  const int top = (height() - kRuleThickness) / 2;
  painter.fillRect(QRect(0, top, width(), 1), colours.color(QPalette::Mid));
  painter.fillRect(QRect(0, top + 1, width(), 1), colours.color(QPalette::Light));
}

}  // namespace korvel
