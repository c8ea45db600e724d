#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include "preview/QuickPreviewPanel.h"

namespace brimwell {


// Feeds the shared quick preview panel its files; one per process. The panel
// shows images as images, text as text, STL models in the native scene and
// any other file with its name, type, size and dates.
class QuickLookPreviewer : public QObject {
    Q_OBJECT

public:
    static QuickLookPreviewer& shared();

    // Shows the files in the shared panel (replacing what it showed) and
    // brings it to the front; false for an empty list, which changes nothing.
    // `note` is one line over the files (why a richer preview was not shown);
    // none when empty.
    bool show(const QStringList& paths, const QString& note = QString());
    QString note() const { return m_note; }

    QStringList previewURLs() const { return m_previewURLs; }
    int numberOfPreviewItems() const { return int(m_previewURLs.size()); }
    // The file at `index`; empty outside the list.
    QString previewItemAt(int index) const;

    QuickPreviewPanel* panel() const { return m_panel; }

private:
    QuickLookPreviewer() = default;

    QStringList m_previewURLs;
    QString m_note;
    QPointer<QuickPreviewPanel> m_panel;
};

} // namespace brimwell
