#pragma once
// When the run is asked to end, the open windows go away as if cancelled, and so does any
// window that opens after that, so that the run reaches its report instead of waiting for
// a click nobody will make.
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

namespace vardex::gui {

class InterruptedRunCloser final : public QObject {
public:
    // `descriptor` becomes readable when the run is asked to end; -1 disables this.
    explicit InterruptedRunCloser(int descriptor);

private:
    void begin();
    static void closeOpenDialogs();

    QSocketNotifier* notifier_ = nullptr;
    QTimer* repeat_ = nullptr;
};

}  // namespace vardex::gui
