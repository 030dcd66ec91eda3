#pragma once
// The header control both programs put on their dialogs: a title band carrying
// a short text, or, with no text, a horizontal rule that separates the dialog's
// buttons from what lies above them.
#include <QString>
#include <QWidget>

class QFont;
class QPainter;

namespace korvel {

class brnHeader : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString text READ text WRITE setText)

 public:
  explicit brnHeader(QWidget* parent = nullptr);

  void setText(const QString& text);
  QString text() const { return text_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The band's text is the widget's own font, made bold.
  QFont TitleFont() const;
  // Space between the band's edges and its text.
  int HorizontalInset() const;
  int VerticalPadding() const;

  void PaintBand(QPainter& painter) const;
  void PaintRule(QPainter& painter) const;

  QString text_;
};

}  // namespace korvel
