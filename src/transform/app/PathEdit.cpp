#include "transform/app/PathEdit.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace korvel::transform_app {

namespace {

// The path of the first local file among dropped URLs; empty when the drop
// carries none (text, or only remote URLs, which the box takes as text).
QString DroppedLocalPath(const QMimeData* data) {
  if (data == nullptr || !data->hasUrls()) return QString();
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) return url.toLocalFile();
  }
  return QString();
}

}  // namespace

PathEdit::PathEdit(QWidget* parent) : QLineEdit(parent) {
  setDragEnabled(true);
  setAcceptDrops(true);
}

void PathEdit::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedLocalPath(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
    return;
  }
  QLineEdit::dragEnterEvent(event);
}

void PathEdit::dragMoveEvent(QDragMoveEvent* event) {
  if (!DroppedLocalPath(event->mimeData()).isEmpty()) {
    event->acceptProposedAction();
    return;
  }
  QLineEdit::dragMoveEvent(event);
}

void PathEdit::dropEvent(QDropEvent* event) {
  const QString path = DroppedLocalPath(event->mimeData());
  if (path.isEmpty()) {
    QLineEdit::dropEvent(event);
    return;
  }
  // A file names the whole box: its path replaces what was there.
  setText(path);
  setFocus(Qt::MouseFocusReason);
  event->acceptProposedAction();
}

}  // namespace korvel::transform_app
