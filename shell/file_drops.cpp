/*
 * Takes single local files dropped on a window, through one event filter shared by the window and
 * its drop-accepting widgets. For a drag event that carries URLs the filter asks may_take, then
 * single_dropped_file, and refuses or accepts the event; only the drop itself hands the path to
 * take.
 */
#include "file_drops.h"

#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace {

class FileDropFilter : public QObject {
public:
    FileDropFilter(QWidget* window, std::function<bool()> may_take, std::function<void(const QString&)> take)
        : QObject(window), may_take_(std::move(may_take)), take_(std::move(take))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
            return QObject::eventFilter(watched, event);
        // Drag enter and drag move events derive from QDropEvent, so one cast serves the three
        // types.
        auto* drop = static_cast<QDropEvent*>(event);
        if (!drop->mimeData()->hasUrls())
            return false;  // text dragged within the window's own fields

        // Asked again on each event, so a drag accepted on entering is still refused at the drop
        // if may_take has turned false by then.
        const QString path = may_take_() ? single_dropped_file(drop->mimeData()) : QString();
        if (path.isEmpty()) {
            drop->ignore();
            // Returning true keeps the widget under the pointer from handling the refused event
            // itself.
            return true;
        }
        drop->acceptProposedAction();
        if (type == QEvent::Drop)
            take_(path);
        return true;
    }

private:
    std::function<bool()> may_take_;
    std::function<void(const QString&)> take_;
};

}  // namespace

QString single_dropped_file(const QMimeData* mime)
{
    const QList<QUrl> urls = mime->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return {};
    const QString path = urls.front().toLocalFile();
    if (path.isEmpty() || QFileInfo(path).isDir())
        return {};
    return QDir::toNativeSeparators(path);
}

void accept_file_drops(QWidget* window, std::function<bool()> may_take, std::function<void(const QString&)> take)
{
    // The window owns the filter as its QObject parent, so whatever the callbacks refer to must
    // last as long as the window.
    auto* filter = new FileDropFilter(window, std::move(may_take), std::move(take));
    window->setAcceptDrops(true);
    window->installEventFilter(filter);
    // Widgets that take drops of their own (the log panel takes text) would
    // otherwise swallow a file dropped on them.
    for (QWidget* widget : window->findChildren<QWidget*>())
        if (widget->acceptDrops())
            widget->installEventFilter(filter);
}
