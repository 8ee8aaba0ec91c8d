#pragma once

// The keyboard alone, as a person without a mouse works a window.

#include <QApplication>
#include <QTest>
#include <QWidget>

// Shows `window` and makes it the active one, so that it takes the keys.
inline bool show_active(QWidget* window)
{
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// Presses Tab on the focused control until `target` has the focus, around
// the window at most twice; whether it got there.
inline bool tab_to(QWidget* target)
{
    for (int presses = 0; presses < 40 && !target->hasFocus(); ++presses) {
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : target->window(), Qt::Key_Tab);
    }
    return target->hasFocus();
}
