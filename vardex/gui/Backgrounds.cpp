/*
 * Paints the windows' backgrounds at run time: one helper lays down a vertical gradient, then a
 * heartbeat line, then a frame, each over the last. The two public functions differ just in the
 * three colours they hand it.
 */
#include "Backgrounds.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace vardex::gui {
namespace {

QPixmap drawBackground(const QColor& top, const QColor& bottom, const QColor& line) {
    QPixmap picture(kBackgroundWidth, kBackgroundHeight);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient gradient(0, 0, 0, kBackgroundHeight);
    gradient.setColorAt(0, top);
    gradient.setColorAt(1, bottom);
    // A new pixmap's pixels are undefined, so this fill has to cover the whole of it before
    // anything else is drawn.
    painter.fillRect(picture.rect(), gradient);

    // A rhythm strip across the lower part: flat, a beat, flat again.
    QPainterPath strip;
    const qreal base = kBackgroundHeight * 0.82;
    strip.moveTo(0, base);
    // A pass draws one beat 110 wide, and the next pass's first segment spans the gap of 35. With
    // a width of 579, x takes 0, 145, 290 and 435, so four beats fit, the last ending at 545.
    for (qreal x = 0; x < kBackgroundWidth; x += 145) {
        strip.lineTo(x + 60, base);
        strip.lineTo(x + 70, base - 12);
        strip.lineTo(x + 80, base + 10);
        strip.lineTo(x + 90, base - 58);
        strip.lineTo(x + 100, base + 24);
        strip.lineTo(x + 110, base);
    }
    strip.lineTo(kBackgroundWidth, base);
    painter.setPen(QPen(line, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(strip);

    // A faint frame keeps the controls' area apart from the edges.
    painter.setPen(QPen(QColor(255, 255, 255, 90), 2));
    painter.drawRoundedRect(QRectF(12, 12, kBackgroundWidth - 24, kBackgroundHeight - 24), 14, 14);
    return picture;
}

}  // namespace

QPixmap manikinBackground() {
    return drawBackground(QColor(214, 232, 246), QColor(160, 196, 226), QColor(200, 40, 50, 160));
}

QPixmap typeChoiceBackground() {
    return drawBackground(QColor(232, 240, 226), QColor(184, 210, 170), QColor(40, 110, 60, 160));
}

}  // namespace vardex::gui
