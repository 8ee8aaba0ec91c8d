/*
 * Keeps the whole text apart from the shown one and cuts it anew whenever the text, the width or
 * the font changes.
 */
#include "elided_label.h"

#include <QEvent>
#include <QFontMetrics>

ElidedLabel::ElidedLabel(const QString& text)
{
    // Ignored keeps the layout from using the text's width as a hint, so a long path cannot push
    // the window wider.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    set_full_text(text);
}

void ElidedLabel::set_full_text(const QString& text)
{
    full_text_ = text;
    show_fitting_text();
}

QSize ElidedLabel::minimumSizeHint() const { return {0, sizeHint().height()}; }

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    show_fitting_text();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        show_fitting_text();
}

void ElidedLabel::show_fitting_text()
{
    const QString fitting = fontMetrics().elidedText(full_text_, Qt::ElideRight, contentsRect().width());
    setText(fitting);
    setToolTip(fitting == full_text_ ? QString() : full_text_);
}
