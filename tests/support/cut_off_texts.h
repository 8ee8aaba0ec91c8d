#pragma once

// The texts of a window that are not shown whole: every label and button
// narrower or lower than its text needs. Labels made to end in "…" (the path
// and the file line) are left out; they show their whole text in a tooltip.

#include "elided_label.h"

#include <QAbstractButton>
#include <QLabel>
#include <QStringList>
#include <QWidget>

inline QStringList cut_off_texts(const QWidget* window)
{
    QStringList cut;
    const auto check = [&cut](const QWidget* widget, const QString& text) {
        if (!widget->isVisible() || text.isEmpty())
            return;
        const QSize needed = widget->sizeHint();
        if (widget->width() < needed.width() || widget->height() < needed.height())
            cut.append(QStringLiteral("%1 (%2×%3 of %4×%5)")
                           .arg(text)
                           .arg(widget->width())
                           .arg(widget->height())
                           .arg(needed.width())
                           .arg(needed.height()));
    };
    for (const QLabel* label : window->findChildren<QLabel*>())
        if (!dynamic_cast<const ElidedLabel*>(label))
            check(label, label->text());
    for (const QAbstractButton* button : window->findChildren<QAbstractButton*>())
        check(button, button->text());
    return cut;
}
