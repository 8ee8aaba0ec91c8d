#pragma once

// What the window tests need to look at a window in each language it
// speaks, at its smallest size.

#include <QCoreApplication>
#include <QStringList>
#include <QTest>
#include <QTranslator>
#include <QWidget>

// Russian, the source texts, then English from the programs' catalogue.
inline const QStringList WINDOW_CATALOGUES{QString(), QStringLiteral(":/i18n/loaders_en.qm")};

// The catalogue `path` (none for Russian) installed while this lives.
class InstalledCatalogue {
public:
    explicit InstalledCatalogue(const QString& path)
        : loaded_(path.isEmpty() || (translator_.load(path) && QCoreApplication::installTranslator(&translator_)))
    {
    }
    ~InstalledCatalogue() { QCoreApplication::removeTranslator(&translator_); }
    InstalledCatalogue(const InstalledCatalogue&) = delete;
    InstalledCatalogue& operator=(const InstalledCatalogue&) = delete;

    bool loaded() const { return loaded_; }

private:
    QTranslator translator_;
    bool loaded_;
};

// Shows `window` and shrinks it to its minimum size; whether it got there.
inline bool shrunk_to_minimum(QWidget* window)
{
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    window->resize(100, 100);
    if (!QTest::qWaitFor([&] { return window->size() == window->minimumSize(); }, 5000))
        return false;
    QTest::qWait(50);  // the layout follows the resize
    return true;
}
