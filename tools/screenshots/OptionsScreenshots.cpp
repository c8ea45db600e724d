/*
 * Drives a live main window through a series of states and saves a PNG of each. Each step changes
 * AppState, gives the window time to follow, then grabs the widget. The code spins the event loop
 * itself, so it needs a running QApplication and must be called on the GUI thread. A failed grab
 * or a view that can't be found doesn't stop the run; it only makes the final result false.
 */
#include "OptionsScreenshots.h"

#include "app/state/AppState.h"
#include "views/onboarding/OnboardingView.h"
#include "views/options/DetectedProgramsView.h"
#include "views/options/OptionsPanelView.h"
#include "views/window/BrimwellMainWindow.h"
#include "views/window/MainWindowView.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPushButton>
#include <QTextStream>
#include <QThread>

namespace brimwell {

namespace {

// Waits by processing events in short turns, because one long sleep would block the timers and
// repaints the window needs to reach its new state.
void pause(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

bool saveOptionsWindow(QWidget* widget, const QString& folder, const QString& name)
{
    pause(200);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    // The .png suffix selects the format. save() doesn't create directories, so a missing folder
    // gives false here.
    const bool saved = widget->grab().save(path);
    QTextStream(stdout) << (saved ? "saved " : "could not save ") << path << Qt::endl;
    return saved;
}

} // namespace

bool saveOptionsScreenshots(AppState& state, BrimwellMainWindow* window, const QString& folder)
{
    bool ok = true;
    MainWindowView* view = window->mainView();

    state.setIsOptionsPanelOpen(true);
    for (OptionsSection section : OptionsPanelView::allSections()) {
        state.setSelectedOptionsSection(section);
        view->finishAnimations();
        // &= still evaluates its right side when ok is already false, so later sections are saved
        // after a failure; && would skip them.
        ok &= saveOptionsWindow(window, folder, QStringLiteral("options-") + rawValue(section));
    }
    state.setSelectedOptionsSection(OptionsSection::app);
    state.setIsOptionsPanelOpen(false);
    view->finishAnimations();

    state.setIsOnboardingVisible(true);
    view->finishAnimations();
    if (auto* onboarding = qobject_cast<OnboardingView*>(view->onboarding())) {
        for (int page = 0; page < OnboardingView::pageCount; ++page) {
            ok &= saveOptionsWindow(window, folder, QStringLiteral("onboarding-%1").arg(page + 1));
            // The last page gets no click: three pages would mean three grabs, onboarding-1 to
            // onboarding-3, but two clicks.
            if (page + 1 < OnboardingView::pageCount) {
                onboarding->forwardButton()->click();
            }
        }
    } else {
        ok = false;
    }
    // Hidden again without completing it.
    state.setIsOnboardingVisible(false);
    view->finishAnimations();

    const QUrl orca = QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/Applications/OrcaSlicer.AppImage"));
    const QUrl prusa = QUrl::fromLocalFile(QStringLiteral("/usr/bin/prusa-slicer"));
    const QUrl lychee = QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/Applications/LycheeSlicer.AppImage"));
    // Fixed sample entries keep the picture independent of what is installed. PrusaSlicer appears
    // twice with one path, once for FDM and once for Resin.
    state.setDetectedProgramsSheet(DetectedMacProgramsSheet{
        QUuid::createUuid(),
        {{QStringLiteral("orca-slicer"), QStringLiteral("OrcaSlicer"), QStringLiteral("FDM"), orca},
         {QStringLiteral("prusa-slicer"), QStringLiteral("PrusaSlicer"), QStringLiteral("FDM"), prusa},
         {QStringLiteral("prusa-slicer"), QStringLiteral("PrusaSlicer"), QStringLiteral("Resin"), prusa},
         {QStringLiteral("lychee-slicer"), QStringLiteral("Lychee Slicer"), QStringLiteral("Resin"), lychee}}});
    pause(200);
    if (auto* sheet = window->findChild<DetectedProgramsView*>()) {
        // Grabs the top-level window that holds the view, which need not be the main window.
        ok &= saveOptionsWindow(sheet->window(), folder, QStringLiteral("detected-programs"));
    } else {
        ok = false;
    }
    state.setDetectedProgramsSheet(std::nullopt);
    pause(100);
    return ok;
}

} // namespace brimwell
