#pragma once

#include <QLabel>

// A one-line label for texts of any length, such as a refusal that names a
// long path: a text wider than the label ends in "…" and shows whole in the
// tooltip, and the label never widens its window.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString& text = {});

    void set_full_text(const QString& text);
    QString full_text() const { return full_text_; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void show_fitting_text();

    QString full_text_;
};
