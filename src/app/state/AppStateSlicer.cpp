/*
 * Finds the program that is to open a given project type, taking the settings' default slicer mode
 * into account, and asks the user to configure one when none is there.
 */
#include "app/state/AppState.h"

#include "app/rules/SlicerPrograms.h"
#include "services/library/AppSettings.h"

#include <QFileInfo>

namespace brimwell {

QString AppState::effectiveProjectType(const QString& projectType) const
{
    return brimwell::effectiveProjectType(projectType, m_settings->defaultSlicerMode());
}

QUrl AppState::resolveSlicerApplication(const QString& projectType)
{
    const QString effective = effectiveProjectType(projectType);
    const std::optional<QUrl> program = m_settings->programURL(programSlotFor(effective));
    // A desktop entry, AppImage or executable; a folder counts as present too.
    if (program && QFileInfo::exists(program->toLocalFile())) {
        return *program;
    }
    // An unset program and a path that no longer exists end alike: the options open, and the
    // thrown error carries the text already shown.
    const QString message = QStringLiteral("Configure your %1 in Options.").arg(programSlotWording(effective));
    openOptions(OptionsSection::actions);
    setStatusText(message);
    throw AppStateError::configurationRequired(message);
}

} // namespace brimwell
