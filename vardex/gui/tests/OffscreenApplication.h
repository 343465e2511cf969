#pragma once
// One QApplication for a widget test process, on the offscreen platform.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <memory>

namespace vardex::gui::testing {

// It lives until the process ends and is never destroyed: at exit, Qt's own globals go
// before a static application object would, and its destructor would crash.
inline QApplication& offscreenApplication() {
    static int argc = 1;
    static char name[] = "vardex-gui-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* const application = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *application;
}

// Runs `answer` on the next modal window that opens, from inside its event loop.
inline void whenModalOpens(std::function<void(QWidget*)> answer) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, answer = std::move(answer)] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) return;
        poll->stop();
        poll->deleteLater();
        answer(modal);
    });
    poll->start();
}

// Presses a standard button of the message box that is open.
inline void press(QWidget* modal, QMessageBox::StandardButton button) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box != nullptr && box->button(button) != nullptr) box->button(button)->click();
}

}  // namespace vardex::gui::testing
