/*
 * Finds installed manufacturing programs and writes their paths into the settings slots for FDM,
 * resin and CNC. The user can pick an application in a panel or start a search whose results go to
 * a sheet, and applyDetectedPrograms stores what was chosen; autoApplyDetectedPrograms fills empty
 * slots without asking. Both kinds of search pass through runProgramDetection, which lets callers
 * share one running search through m_programDetectionTask. That member has to be reset when the
 * search ends, or later requests would keep getting the old result.
 */
#include "app/state/AppState.h"

#include "platform/Collation.h"
#include "platform/UserDialogs.h"
#include "services/library/AppSettings.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace brimwell {

namespace {

const QString detectionCategory = QStringLiteral("program-detection");

// Application path -> its entries, each list in input order; paths in first-seen order.
QList<QPair<QString, QList<DetectedMacManufacturingProgram>>> detectedProgramsByPath(
    const QList<DetectedMacManufacturingProgram>& programs)
{
    QList<QPair<QString, QList<DetectedMacManufacturingProgram>>> groups;
    for (const auto& program : programs) {
        const QString path = program.applicationURL.toLocalFile();
        // A linear search in a list, not a sorted map, keeps the first-seen order. Entries with
        // paths A, B, A give two groups: A with two entries, then B with one.
        auto group = std::find_if(groups.begin(), groups.end(), [&path](const auto& entry) { return entry.first == path; });
        if (group == groups.end()) {
            groups.push_back({path, {program}});
        } else {
            group->second.push_back(program);
        }
    }
    return groups;
}

} // namespace

void AppState::chooseProgramApplication(const QString& panelTitle, AppSettings::ProgramSlot slot)
{
    OpenPanelRequest request;
    request.title = panelTitle;
    request.prompt = QStringLiteral("Choose");
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = false;
    const QStringList chosen = UserDialogs::current().runOpenPanel(request);
    // Without a chosen path the setting and the status line stay as they were.
    if (chosen.isEmpty() || chosen.first().isEmpty()) {
        return;
    }
    m_settings->setProgramPath(chosen.first(), slot);
    setStatusText(QStringLiteral("Program updated"));
}

// The priority counts only for the caller that starts the search. One that joins a running search
// gets that search at the priority it was started with.
QCoro::Task<QList<DetectedMacManufacturingProgram>> AppState::runProgramDetection(TaskPriority priority)
{
    if (m_programDetectionTask) {
        // A search is running: share its result rather than walk the disk twice.
        const QFuture<QList<DetectedMacManufacturingProgram>> running = *m_programDetectionTask;
        co_return co_await running;
    }
    QPointer<AppState> self(this);
    const MacManufacturingProgramDetectionService service = m_programDetectionService;
    // The worker gets its own copy of the service and the ending value, which is fetched here
    // before the work starts, so it does not reach into the AppState from another thread.
    const QFuture<QList<DetectedMacManufacturingProgram>> search =
        runDetached(priority, [service, ending = detachedWorkEnding()] { return service.detectManufacturingPrograms(ending); });
    // Stored before the wait, so a request that arrives while the search runs finds it and joins.
    m_programDetectionTask = search;
    QList<DetectedMacManufacturingProgram> programs = co_await search;
    // Only the reset needs the AppState. The result is returned in any case, and the callers test
    // their own pointers.
    if (self) {
        self->m_programDetectionTask.reset();
    }
    co_return programs;
}

void AppState::detectInstalledPrograms()
{
    // The startup search does not set this flag, so a user request made during it is accepted and
    // shares its result.
    if (isDetectingInstalledPrograms()) {
        return;
    }
    setIsDetectingInstalledPrograms(true);
    setStatusText(QStringLiteral("Detecting installed software"));
    // The search runs as a task of its own, so its result is applied on a
    // later turn of the event loop even when the disk answers at once.
    QTimer::singleShot(0, this, [this] { runUserProgramDetection(); });
}

QCoro::Task<void> AppState::runUserProgramDetection()
{
    QPointer<AppState> self(this);
    auto detecting = runProgramDetection(TaskPriority::userInitiated);
    const QList<DetectedMacManufacturingProgram> programs = co_await std::move(detecting);
    if (!self) {
        co_return;
    }
    setIsDetectingInstalledPrograms(false);
    logProgramDetection(programs, QStringLiteral("manual"));
    // Counts entries, not applications: one application listed with two entries counts as two
    // options.
    const qsizetype count = programs.size();
    if (count > 0) {
        setStatusText(QStringLiteral("Detected %1 compatible software option%2")
                          .arg(count)
                          .arg(count == 1 ? QString() : QStringLiteral("s")));
        setDetectedProgramsSheet(DetectedMacProgramsSheet{QUuid::createUuid(), programs});
    } else {
        setStatusText(QStringLiteral("No compatible manufacturing software was detected."));
    }
}

// An empty argument leaves its slot unchanged. The sheet is closed even if all three are empty,
// but then no status is shown.
void AppState::applyDetectedPrograms(const std::optional<QUrl>& fdm, const std::optional<QUrl>& resin,
                                     const std::optional<QUrl>& cnc)
{
    if (fdm) {
        m_settings->setSlicerPath(fdm->toLocalFile());
    }
    if (resin) {
        m_settings->setResinProgramPath(resin->toLocalFile());
    }
    if (cnc) {
        m_settings->setCncProgramPath(cnc->toLocalFile());
    }
    if (fdm || resin || cnc) {
        setStatusText(QStringLiteral("Detected software applied"));
    }
    setDetectedProgramsSheet(std::nullopt);
}

QCoro::Task<void> AppState::autoApplyDetectedPrograms()
{
    QPointer<AppState> self(this);
    auto detecting = runProgramDetection(TaskPriority::utility);
    const QList<DetectedMacManufacturingProgram> programs = co_await std::move(detecting);
    if (!self) {
        co_return;
    }
    logProgramDetection(programs, QStringLiteral("startup"));
    const struct {
        const char* projectType;
        AppSettings::ProgramSlot slot;
    } programSlots[] = {
        {"FDM", AppSettings::ProgramSlot::fdm},
        {"Resin", AppSettings::ProgramSlot::resin},
        {"CNC", AppSettings::ProgramSlot::cnc},
    };
    // The slots are read after the search, so a program the user chose while it ran is kept.
    for (const auto& entry : programSlots) {
        // A setting of blanks counts as set: only the empty text is filled.
        if (!m_settings->programPath(entry.slot).isEmpty()) {
            continue;
        }
        const QString projectType = QLatin1String(entry.projectType);
        const auto candidates =
            MacManufacturingProgramDetectionService::detectedProgramsByProjectType(programs, projectType);
        // Only a single candidate is applied. With none there is nothing to set, and with two or
        // more the slot stays empty instead of getting an arbitrary one.
        if (candidates.size() != 1) {
            continue;
        }
        m_settings->setProgramPath(candidates.first().applicationURL.toLocalFile(), entry.slot);
        log(detectionCategory,
            QStringLiteral("auto applied projectType=%1 app=%2").arg(projectType, candidates.first().displayName));
    }
}

// Logs one line per application path, not per entry. Three entries of which two share a path give
// programs=2 and options=3.
void AppState::logProgramDetection(const QList<DetectedMacManufacturingProgram>& programs, const QString& reason)
{
    QList<DetectedMacManufacturingProgram> applications;
    for (const auto& group : detectedProgramsByPath(programs)) {
        // A group is created with its first entry, so it is never empty here. That entry's id and
        // name stand for the whole application.
        applications.push_back(group.second.first());
    }
    // The stable sort keeps applications whose names compare equal in the order in which they were
    // found.
    std::stable_sort(applications.begin(), applications.end(),
                     [](const DetectedMacManufacturingProgram& a, const DetectedMacManufacturingProgram& b) {
                         return localizedCaseInsensitiveCompare(a.displayName, b.displayName) < 0;
                     });
    log(detectionCategory, QStringLiteral("scan completed reason=%1 programs=%2 options=%3")
                               .arg(reason)
                               .arg(applications.size())
                               .arg(programs.size()));
    for (const auto& program : applications) {
        log(detectionCategory, QStringLiteral("detected id=%1 name=%2 path=%3")
                                   .arg(program.definitionID, program.displayName, program.applicationURL.toLocalFile()));
    }
}

} // namespace brimwell
