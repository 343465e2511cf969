#pragma once
// The upgrade window's progress bar: paints itself from a TextProgressModel, with the
// text drawn twice so that it reads in one colour over the bar and in another over the
// background, and repaints only when what it shows changes.
#include <QWidget>

#include "vardex/mainboard/TextProgressModel.h"

namespace vardex::gui {

class TextProgressBar final : public QWidget {
    Q_OBJECT
public:
    explicit TextProgressBar(QWidget* parent = nullptr);

    // Takes the model's state. A repaint is asked for only when the bar's width in
    // pixels, the text or the show-text flag changed; colours alone do not repaint.
    void show(const TextProgressModel& model);

    const TextProgressModel& model() const { return model_; }
    int repaintRequests() const { return repaintRequests_; }
    // The picture the bar paints, at its current size.
    QImage render() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void requestRepaint();
    void paintInto(QPainter& painter, const QRect& area) const;

    TextProgressModel model_;
    int lastPaintedWidth_ = -1;
    int repaintRequests_ = 0;
};

}  // namespace vardex::gui
