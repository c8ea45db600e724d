/*
 * Hands models, files and folders to the desktop, either to open in their default application or
 * to be shown in the file manager. A model that lies on the remote server or inside an archive is
 * first fetched or extracted to a local file, and that file then takes the same way through
 * Workspace. The waiting is done in coroutines that own copies of their arguments and hold the
 * state by QPointer, since the AppState may be gone when an answer comes. After a wait, the
 * pointer is tested before the state is touched again.
 */
#include "app/state/AppState.h"

#include "app/state/ErrorDescription.h"
#include "app/rules/ModelFileTypes.h"
#include "platform/ShownTextCut.h"
#include "platform/Workspace.h"

#include <QPointer>

namespace brimwell {

namespace {

// What the status line says of an open the desktop took or refused, the
// file's name quoted on one line, cut.
QString openOutcomeText(bool opened, const QString& name)
{
    const QString quoted = cutToQuotedLine(name);
    return opened ? QStringLiteral("Opened ") + quoted : Workspace::openRefusedText(quoted);
}

// Hands a file made for the model to its default application and says in
// the status line whether one took it.
QCoro::Task<void> openFetchedFile(QPointer<AppState> state, QUrl file, QString name)
{
    const QString path = file.toLocalFile();
    auto opening = Workspace::openFile(path);
    const bool opened = co_await std::move(opening);
    if (state) {
        // Success is said here too, unlike in openLocalModel: the status line still shows
        // "Downloading" or "Extracting" from the fetch, and this text replaces it.
        state->setStatusText(openOutcomeText(opened, name));
    }
}

// Opens a model's own file; a file that nothing opens is said in the status
// line, an accepted one needs no text.
QCoro::Task<void> openLocalModel(QPointer<AppState> state, QString id, QString path, QString name)
{
    auto opening = Workspace::openFile(path);
    const bool opened = co_await std::move(opening);
    if (!state || opened) {
        co_return;
    }
    // The id and path go to the log, while the status line gets only the file's name.
    state->log(QStringLiteral("model"), QStringLiteral("default application refused id=%1 path=%2").arg(loggedName(id), loggedName(path)));
    state->setStatusText(openOutcomeText(false, name));
}

} // namespace

void AppState::revealModelInFinder(const ModelItem& model)
{
    const QUrl url = modelFileURL(model);
    log(QStringLiteral("library"), QStringLiteral("reveal requested id=%1 path=%2 relativePath=%3")
                                       .arg(loggedName(model.id), loggedName(url.toLocalFile()), loggedName(model.relativePath)));
    // The returned task is not awaited. A QCoro task starts at once and runs on by itself, so this
    // method returns at the coroutine's first real wait.
    showInFileManager(url.toLocalFile(), model.fileName);
}

// Path and name are taken by value because callers pass temporaries and do not wait; references
// would dangle once the coroutine is suspended. The path is what gets revealed and logged, the
// name serves only the refusal text. A successful reveal leaves the status line as it was.
QCoro::Task<void> AppState::showInFileManager(QString path, QString name)
{
    QPointer<AppState> self(this);
    auto revealing = Workspace::revealFile(path);
    const bool shown = co_await std::move(revealing);
    if (!self || shown) {
        co_return;
    }
    log(QStringLiteral("library"), QStringLiteral("file manager refused path=") + loggedName(path));
    setStatusText(Workspace::revealRefusedText(cutToQuotedLine(name)));
}

QCoro::Task<void> AppState::openInDefaultApplication(QString path, QString name)
{
    QPointer<AppState> self(this);
    auto opening = Workspace::openFile(path);
    const bool opened = co_await std::move(opening);
    if (!self || opened) {
        co_return;
    }
    log(QStringLiteral("library"), QStringLiteral("default application refused path=") + loggedName(path));
    setStatusText(openOutcomeText(false, name));
}

void AppState::openModelInDefaultApplication(const ModelItem& model)
{
    // Models of watched folders are local even while a remote library is active, so they go on to
    // the tests below. A remote model leaves here, before the archive test.
    if (isRemoteLibraryActive() && !isWatchedFolderModel(model.id)) {
        openRemoteModelInDefaultApplication(model);
        return;
    }
    // The pair holds the archive's relative path first and the path of the entry inside it second.
    if (const auto location = archiveLocation(model)) {
        setStatusText(QStringLiteral("Extracting ") + cutToQuotedLine(model.fileName));
        openArchiveBackedModel(model, location->first, location->second);
        return;
    }
    openLocalModel(this, model.id, modelFileURL(model).toLocalFile(), model.fileName);
}

QCoro::Task<void> AppState::openRemoteModelInDefaultApplication(ModelItem model)
{
    QPointer<AppState> self(this);
    setStatusText(QStringLiteral("Downloading ") + cutToQuotedLine(model.fileName));
    log(QStringLiteral("model"),
        QStringLiteral("remote default application download requested id=%1 type=%2").arg(loggedName(model.id), model.fileType));
    QUrl downloaded;
    std::optional<QString> failure;
    try {
        // Address and token are copied before the wait, so a settings change during the download
        // does not touch the request under way.
        const QString server = m_settings->remoteServerUrl();
        const std::optional<QString> token = m_settings->remoteServerToken();
        auto downloading = m_remoteServerClient.downloadModel(server, token, model);
        downloaded = co_await std::move(downloading);
    } catch (...) {
        // The error is only kept as text here, so that failure and success meet in the one
        // logFetchOutcome call below.
        failure = currentErrorDescription();
    }
    if (!self) {
        co_return;
    }
    // Only a true result lets the file go on to the desktop; otherwise the open ends here.
    if (logFetchOutcome(QStringLiteral("model"), QStringLiteral("remote default application download"),
                        QStringLiteral("ready"), model.id, failure, downloaded)) {
        auto opening = openFetchedFile(self, downloaded, model.fileName);
        co_await std::move(opening);
    }
}

QCoro::Task<void> AppState::openArchiveBackedModel(ModelItem model, QString archiveRelativePath, QString entryPath)
{
    Q_UNUSED(archiveRelativePath);
    QPointer<AppState> self(this);
    QUrl extracted;
    std::optional<QString> failure;
    // One try covers both waits: whether the fetch of the archive or the extraction throws, the
    // error ends in the same failure text and extracted stays an empty URL.
    try {
        const QString reason = QStringLiteral("open archive-backed model");
        auto fetching = ensureLocalModelFile(model, reason);
        const QUrl archive = co_await std::move(fetching);
        // This wait needs its own test, as the log and the extraction that follow are calls on
        // this object.
        if (!self) {
            co_return;
        }
        log(QStringLiteral("model"), QStringLiteral("archive-backed open extraction started id=%1 archive=%2 entry=%3")
                                         .arg(loggedName(model.id), loggedName(archive.toLocalFile()), loggedName(entryPath)));
        auto extracting = extractArchiveEntry(archive, model.id, entryPath, true);
        extracted = co_await std::move(extracting);
    } catch (...) {
        failure = currentErrorDescription();
    }
    if (!self) {
        co_return;
    }
    if (logFetchOutcome(QStringLiteral("model"), QStringLiteral("archive-backed open extraction"),
                        QStringLiteral("finished"), model.id, failure, extracted)) {
        auto opening = openFetchedFile(self, extracted, model.fileName);
        co_await std::move(opening);
    }
}

} // namespace brimwell
