#pragma once
// A path box of the XML Transformer: a line edit whose text may be dragged out
// and into it, where a file dropped from a file manager becomes its path, and
// which completes what is typed from the file system.
#include <QLineEdit>

namespace korvel::transform_app {

class PathEdit final : public QLineEdit {
 public:
  explicit PathEdit(QWidget* parent = nullptr);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
};

}  // namespace korvel::transform_app
