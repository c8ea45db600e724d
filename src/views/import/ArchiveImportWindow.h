#pragma once

#include "app/state/ArchiveImportPreview.h"

#include <QDialog>

#include <optional>

namespace brimwell {

class ArchiveImportOptionsView;

// The modal "Import Archive" window around the archive import options view:
// titled and closable, not resizable, centred, sized from the main screen.
// "Cancel" and the title bar's close button end it without an answer,
// "Import" with the chosen options. Escape does nothing.
class ArchiveImportWindow : public QDialog {
    Q_OBJECT

public:
    explicit ArchiveImportWindow(const ArchiveImportWindowRequest& request, QWidget* parent = nullptr);

    ArchiveImportOptionsView* optionsView() const { return m_view; }
    const std::optional<ArchiveImportOptionsResult>& answer() const { return m_answer; }

    // Shows a window application-modal and gives the answer: the presenter
    // the application installs on its controller.
    static std::optional<ArchiveImportOptionsResult> run(const ArchiveImportWindowRequest& request);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    ArchiveImportOptionsView* m_view;
    std::optional<ArchiveImportOptionsResult> m_answer;
};

} // namespace brimwell
