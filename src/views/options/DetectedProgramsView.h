#pragma once

#include "app/state/PresentationStates.h"
#include "services/library/AppSettings.h"

#include <QWidget>

class QComboBox;
class QPushButton;

namespace brimwell {

class AppState;

// The "Detected software" sheet: one picker per program slot offering the
// detected applications of its project type. Slots that are empty start on
// the only program that fits, when there is one; nothing is written until
// "Apply".
class DetectedProgramsView : public QWidget {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 520;

    DetectedProgramsView(AppState& appState, const DetectedMacProgramsSheet& sheet, QWidget* parent = nullptr);

    // The chosen application path of each slot; empty means none.
    QString fdmPath() const { return m_paths[0]; }
    QString resinPath() const { return m_paths[1]; }
    QString cncPath() const { return m_paths[2]; }
    QComboBox* picker(AppSettings::ProgramSlot slot) const;
    QPushButton* applyButton() const { return m_apply; }
    QPushButton* cancelButton() const { return m_cancel; }

    void apply();
    void cancel();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void preselectSingleDetectedPrograms();
    void fillPickers();
    void dismiss();

    AppState& m_appState;
    DetectedMacProgramsSheet m_sheet;
    QString m_paths[3];
    QComboBox* m_pickers[3] = {};
    QPushButton* m_apply = nullptr;
    QPushButton* m_cancel = nullptr;
    bool m_preselected = false;
};

} // namespace brimwell
