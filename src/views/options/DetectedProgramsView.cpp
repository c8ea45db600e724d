/*
 * Shows one picker per program slot and keeps the chosen paths in m_paths until the user applies
 * or cancels. The paths start as those in the settings, the first show event fills empty slots
 * that have a single fitting program, and later choices in a picker overwrite them. The pickers
 * are only a display of m_paths and are rebuilt from it, while applying hands m_paths, not the
 * picker items, to the application state. Both ways out then close the sheet, if it still exists.
 */
#include "views/options/DetectedProgramsView.h"

#include "app/state/AppState.h"
#include "platform/PopUpMenu.h"
#include "views/options/DetectedProgramChoices.h"
#include "views/style/Palette.h"
#include "views/style/TextStyles.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace brimwell {

namespace {

struct SlotRow {
    QString title;
    QString projectType;
};

// The order matters: index 0, 1 and 2 mean the same slot here, in m_paths, in m_pickers, in the
// arguments of applyDetectedPrograms and in the numeric values of ProgramSlot that picker() casts
// to an index.
const SlotRow slotRows[3] = {
    {QStringLiteral("FDM slicer"), QStringLiteral("FDM")},
    {QStringLiteral("Resin slicer"), QStringLiteral("Resin")},
    {QStringLiteral("CNC software"), QStringLiteral("CNC")},
};

// An empty path becomes no value at all, so that an unset slot is not passed on as an empty URL.
std::optional<QUrl> fileURL(const QString& path)
{
    return path.isEmpty() ? std::nullopt : std::optional<QUrl>(QUrl::fromLocalFile(path));
}

} // namespace

DetectedProgramsView::DetectedProgramsView(AppState& appState, const DetectedMacProgramsSheet& sheet, QWidget* parent)
    : QWidget(parent)
    , m_appState(appState)
    , m_sheet(sheet)
{
    setObjectName(QStringLiteral("detectedPrograms"));
    setWindowTitle(QStringLiteral("Detected software"));
    setFixedWidth(sheetWidth);
    setStyleSheet(QStringLiteral("QPushButton { color: white; } QComboBox { color: white; }"));
    const AppSettings& settings = appState.settings();
    m_paths[0] = settings.slicerPath();
    m_paths[1] = settings.resinProgramPath();
    m_paths[2] = settings.cncProgramPath();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    auto* title = new QLabel(QStringLiteral("Detected software"), this);
    title->setFont(systemFont(17, QFont::DemiBold));
    title->setStyleSheet(QStringLiteral("color: white;"));
    layout->addWidget(title);
    auto* note = new QLabel(QStringLiteral("Choose which installed application Brimwell should use for each project type. "
                                           "Existing selections are not replaced automatically."),
                            this);
    note->setWordWrap(true);
    note->setFont(textStyleFont(TextStyle::callout));
    note->setStyleSheet(QStringLiteral("color: %1;").arg(Palette::secondaryText().name(QColor::HexArgb)));
    layout->addWidget(note);
    for (int i = 0; i < 3; ++i) {
        auto* row = new QVBoxLayout;
        row->setSpacing(6);
        auto* label = new QLabel(slotRows[i].title, this);
        label->setFont(textStyleFont(TextStyle::callout, QFont::DemiBold));
        label->setStyleSheet(QStringLiteral("color: white;"));
        auto* picker = new PopUpMenu(this);
        picker->setAccessibleName(slotRows[i].title);
        picker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The activated signal comes only from a choice by the user, so filling the pickers in
        // code does not write to m_paths. Choosing "Not detected" stores its empty path and so
        // clears the slot.
        connect(picker, &QComboBox::activated, this, [this, i, picker](int index) {
            m_paths[i] = picker->itemData(index).toString();
        });
        m_pickers[i] = picker;
        row->addWidget(label);
        row->addWidget(picker);
        layout->addLayout(row);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_apply = new QPushButton(QStringLiteral("Apply"), this);
    m_apply->setDefault(true);
    m_apply->setAutoDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_apply);
    layout->addLayout(buttons);
    connect(m_cancel, &QPushButton::clicked, this, &DetectedProgramsView::cancel);
    connect(m_apply, &QPushButton::clicked, this, &DetectedProgramsView::apply);
    fillPickers();
}

QComboBox* DetectedProgramsView::picker(AppSettings::ProgramSlot slot) const
{
    return m_pickers[static_cast<int>(slot)];
}

void DetectedProgramsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs on the first show only. A sheet that is hidden and shown again would otherwise fill a
    // slot the user had just set to "Not detected".
    if (!m_preselected) {
        m_preselected = true;
        preselectSingleDetectedPrograms();
    }
}

void DetectedProgramsView::preselectSingleDetectedPrograms()
{
    for (int i = 0; i < 3; ++i) {
        m_paths[i] = preselectedProgramPath(m_sheet.programs, slotRows[i].projectType, m_paths[i]);
    }
    // The lists are built again because the selected entry, and whether a "Current:" entry is
    // needed, depend on the paths just changed.
    fillPickers();
}

void DetectedProgramsView::fillPickers()
{
    for (int i = 0; i < 3; ++i) {
        QComboBox* picker = m_pickers[i];
        const QSignalBlocker block(picker);
        picker->clear();
        int selected = 0;
        const QList<DetectedProgramChoice> choices =
            detectedProgramChoices(m_sheet.programs, slotRows[i].projectType, m_paths[i]);
        for (const DetectedProgramChoice& choice : choices) {
            // The count before the item is added is the index it will get: with two items present,
            // a match becomes index 2. If nothing matches, index 0, "Not detected", stays
            // selected.
            if (!m_paths[i].isEmpty() && samePath(choice.path, m_paths[i])) {
                selected = picker->count();
            }
            picker->addItem(choice.title, choice.path);
        }
        picker->setCurrentIndex(selected);
    }
}

void DetectedProgramsView::apply()
{
    // The call into the application state may lead to this view being deleted, so members may be
    // touched afterwards only if the guarded pointer is still set.
    QPointer<DetectedProgramsView> self(this);
    m_appState.applyDetectedPrograms(fileURL(m_paths[0]), fileURL(m_paths[1]), fileURL(m_paths[2]));
    if (self) {
        dismiss();
    }
}

void DetectedProgramsView::cancel()
{
    QPointer<DetectedProgramsView> self(this);
    // Clearing the sheet value is the whole of cancelling, since the choices so far exist only in
    // m_paths.
    m_appState.setDetectedProgramsSheet(std::nullopt);
    if (self) {
        dismiss();
    }
}

// Closes the dialog around the view if it is visible, or the view itself if it is a top-level
// window. Inside any other window, or in a dialog that is already hidden, it does nothing.
void DetectedProgramsView::dismiss()
{
    // Only the sheet's own dialog is closed, never the window that presents it;
    // the presenter may already have closed it with the controller's value.
    if (auto* dialog = qobject_cast<QDialog*>(window()); dialog && dialog->isVisible()) {
        dialog->close();
    } else if (isWindow()) {
        close();
    }
}

void DetectedProgramsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Palette::panel());
}

} // namespace brimwell
