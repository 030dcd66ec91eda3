#pragma once
// Twips (1/1440 inch) and pixels, at the logical resolution of the screen a
// widget is on (15 twips per pixel at 96 dots per inch).
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <cmath>

namespace korvel::twips {

inline double DotsPerInch(const QScreen* screen) {
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  const double dpi = screen ? screen->logicalDotsPerInchX() : 96.0;
  return dpi > 0 ? dpi : 96.0;
}

inline int ToPixels(int twips, const QScreen* screen = nullptr) {
  return static_cast<int>(std::lround(twips * DotsPerInch(screen) / 1440.0));
}

inline int FromPixels(int pixels, const QScreen* screen = nullptr) {
  return static_cast<int>(std::lround(pixels * 1440.0 / DotsPerInch(screen)));
}

inline QRect RectToPixels(int left, int top, int width, int height,
                          const QScreen* screen = nullptr) {
  return QRect(ToPixels(left, screen), ToPixels(top, screen), ToPixels(width, screen),
               ToPixels(height, screen));
}

}  // namespace korvel::twips
