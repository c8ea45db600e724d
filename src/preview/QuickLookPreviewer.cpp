/*
 * Holds the file list and note that the panel reads back, and creates that panel on first use.
 */
#include "preview/QuickLookPreviewer.h"

#include "preview/QuickPreviewPanel.h"

namespace brimwell {

QuickLookPreviewer& QuickLookPreviewer::shared()
{
    static QuickLookPreviewer* instance = new QuickLookPreviewer();
    return *instance;
}

bool QuickLookPreviewer::show(const QStringList& paths, const QString& note)
{
    if (paths.isEmpty()) {
        return false;
    }
    m_previewURLs = paths;
    m_note = note;
    // The QPointer turns null once the panel is destroyed, so the next call builds a new one.
    if (!m_panel) {
        m_panel = new QuickPreviewPanel(this);
    }
    // The panel asks for the list and note here, so both must already be set.
    m_panel->reloadData();
    m_panel->show();
    m_panel->raise();
    m_panel->activateWindow();
    return true;
}

QString QuickLookPreviewer::previewItemAt(int index) const
{
    return index >= 0 && index < m_previewURLs.size() ? m_previewURLs[index] : QString();
}

} // namespace brimwell
