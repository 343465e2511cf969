/*
 * Paints a progress bar in two clipped passes and decides when a new state needs a repaint. `show`
 * compares the new model with the old one and with `lastPaintedWidth_`, which `paintEvent` records
 * and `resizeEvent` resets. `paintEvent` and `render` share `paintInto`, so the screen and the
 * test image are drawn alike.
 */
#include "TextProgressBar.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>

namespace vardex::gui {
namespace {

QColor colour(const Rgb& rgb) { return {rgb.red, rgb.green, rgb.blue}; }

}  // namespace

TextProgressBar::TextProgressBar(QWidget* parent) : QWidget(parent) {
    // Every pixel is painted here, from an off-screen buffer.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TextProgressBar::show(const TextProgressModel& model) {
    const bool textChanged = model.text() != model_.text();
    const bool flagChanged = model.showText() != model_.showText();
    const TextProgressModel previous = model_;
    model_ = model;
    // Until the first paint after a resize the stored width is -1, so a moved position then counts
    // as a new width.
    const bool widthChanged = model_.barWidth(width()) != lastPaintedWidth_ && model_.position() != previous.position();
    if (textChanged || flagChanged || widthChanged) requestRepaint();
}

void TextProgressBar::requestRepaint() {
    ++repaintRequests_;
    update();
}

void TextProgressBar::resizeEvent(QResizeEvent* event) {
    lastPaintedWidth_ = -1;
    QWidget::resizeEvent(event);
}

void TextProgressBar::paintInto(QPainter& painter, const QRect& area) const {
    const int barRight = area.left() + model_.barWidth(area.width());
    const QRect bar(area.left(), area.top(), barRight - area.left(), area.height());
    // `QRect::right()` is the last pixel inside, hence the + 1: at 50 of 200 pixels the rest is
    // 199 - 50 + 1 = 150 wide.
    const QRect rest(barRight, area.top(), area.right() - barRight + 1, area.height());
    const ProgressColours& colours = model_.colours();
    painter.fillRect(bar, colour(colours.bar));
    painter.fillRect(rest, colour(colours.background));
    const QString text = QString::fromStdString(model_.displayText());
    if (text.isEmpty()) return;
    painter.setFont(font());
    // Both passes centre the text in the whole area; only the clip differs, so the two halves of a
    // letter meet at the bar's edge.
    painter.setClipRect(bar);
    painter.setPen(colour(colours.textOverBar));
    painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text);
    painter.setClipRect(rest);
    painter.setPen(colour(colours.textOverBackground));
    painter.drawText(area, Qt::AlignCenter | Qt::TextSingleLine, text);
}

void TextProgressBar::paintEvent(QPaintEvent* event) {
    if (model_.lower() >= model_.upper()) return;
    // Drawn off screen and copied in one block, so the bar never flickers.
    const QRect clip = event->rect();
    QPixmap buffer(clip.size());
    {
        QPainter painter(&buffer);
        // The buffer holds only the clip, while `paintInto` works in widget coordinates.
        painter.translate(-clip.topLeft());
        paintInto(painter, rect());
    }
    QPainter screen(this);
    screen.drawPixmap(clip.topLeft(), buffer);
    lastPaintedWidth_ = model_.barWidth(width());
}

QImage TextProgressBar::render() const {
    QImage image(size(), QImage::Format_RGB32);
    // A new QImage is uninitialised; with an empty range this white is the whole picture.
    image.fill(Qt::white);
    if (model_.lower() < model_.upper()) {
        QPainter painter(&image);
        paintInto(painter, rect());
    }
    return image;
}

}  // namespace vardex::gui
