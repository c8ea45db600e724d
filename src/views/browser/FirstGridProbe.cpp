/*
 * Watches the paint events of a grid's viewport and reports the first paint that left rows on
 * screen with no thumbnail work outstanding. Each check runs after the paint that queued it; one
 * that fails waits for the next paint, and one that succeeds removes the probe.
 */
#include "views/browser/FirstGridProbe.h"

#include "views/browser/ModelGridView.h"
#include "views/thumbnails/ThumbnailLoader.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <cstdio>

namespace brimwell {

namespace {

class FirstGridProbe : public QObject {
public:
    explicit FirstGridProbe(ModelGridView* grid)
        : QObject(grid)
        , m_grid(grid)
    {
        grid->viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && !m_checkQueued) {
            // The paint has not happened yet: look once it has.
            m_checkQueued = true;
            // An event filter runs before the widget handles the event, hence the delay. With the
            // probe as context, the call is dropped if the grid is destroyed first.
            QTimer::singleShot(0, this, [this] { check(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void check()
    {
        m_checkQueued = false;
        const ThumbnailLoader& loader = m_grid->thumbnails();
        const bool hasRows = m_grid->model() && m_grid->model()->rowCount() > 0;
        if (!hasRows || loader.runningCount() > 0 || loader.waitingCount() > 0) {
            return;
        }
        std::fputs("first grid drawn\n", stdout);
        // Output to a pipe is usually buffered, so without the flush a reader could see the line
        // late.
        std::fflush(stdout);
        m_grid->viewport()->removeEventFilter(this);
        // Deferred because this method is still running on the object.
        deleteLater();
    }

    QPointer<ModelGridView> m_grid;
    bool m_checkQueued = false;
};

} // namespace

void reportFirstGridWhenDrawn(ModelGridView* grid)
{
    // The grid is the probe's parent and deletes it if it never gets to report.
    new FirstGridProbe(grid);
}

} // namespace brimwell
