#pragma once

// Dropping a firmware file on a window: exactly one local file is taken;
// several files, a folder or anything that is not a local file is refused.

#include <QString>

#include <functional>

class QMimeData;
class QWidget;

// The path (native separators) of the one local file that `mime` carries,
// or an empty text when it carries several, a folder or none.
QString single_dropped_file(const QMimeData* mime);

// Lets `window` take files dropped anywhere on it, its widgets included:
// while `may_take` allows it, a drag that carries one file is accepted and
// its drop hands the path to `take`; every other drag of files is refused.
// Drags of plain text are left to the widgets. Call it once the window's
// widgets exist.
void accept_file_drops(QWidget* window, std::function<bool()> may_take, std::function<void(const QString&)> take);
