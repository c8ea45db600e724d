#include "modelpreview/PreviewCommands.h"

#include "CommandLine.h"
#include "HelperError.h"
#include "archive/HelperCacheFolders.h"
#include "modelpreview/ModelSceneReaders.h"
#include "modelpreview/PreparedScene.h"
#include "thumbnail/StlMesh.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QSaveFile>

namespace brimwell::helper {

namespace {

// The page carries the whole scene inline (base64) and the web view holds it
// several times over while it draws; past these a page would take gigabytes,
// so the model is refused instead. A toolpath segment counts as a triangle
// (it takes half the bytes of one, and the page draws it as one line).
constexpr std::size_t kMaxPageTriangles = 1'500'000;
constexpr qint64 kMaxPageModelBytes = 256LL << 20;

QString counted(std::size_t count)
{
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(qulonglong(count));
}

QString tooLargeForPage(const QString& what)
{
    return QStringLiteral("This model is too large for the web preview: %1 (it shows models of up to %2 triangles).")
        .arg(what, counted(kMaxPageTriangles));
}

// Refuses a model the page cannot show before it is read, where its size tells.
void checkPageModelSize(const QString& path)
{
    if (!isSceneMeshFormat(sceneFormatForPath(path))) {
        return;
    }
    const qint64 bytes = QFileInfo(path).size();
    if (bytes > kMaxPageModelBytes) {
        throw HelperError(tooLargeForPage(QStringLiteral("the file has %1 MB").arg(bytes >> 20)));
    }
    if (sceneFormatForPath(path) == QLatin1String("STL")) {
        const std::uint32_t triangles = BinaryStlSlices(path).triangleCount();
        if (triangles > kMaxPageTriangles) {
            throw HelperError(tooLargeForPage(QStringLiteral("it has %1 triangles").arg(counted(triangles))));
        }
    }
}

// The page script, built from the npm packages into the resources folder
// (share/brimwell beside libexec/brimwell, where this program lives), put
// once beside the pages that share it: its name carries a digest of its
// content, so a changed script is a new file and pages never mix versions.
// Gives the file's name.
QString sharedPageScript(const QString& pagesFolder)
{
    const QString path = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../../share/brimwell/preview-page/viewer.js"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw HelperError(QStringLiteral("The preview page script is missing (%1).").arg(QDir::cleanPath(path)));
    }
    const QByteArray script = file.readAll();
    const QString name = QStringLiteral("viewer-%1.js")
                             .arg(QString::fromLatin1(QCryptographicHash::hash(script, QCryptographicHash::Sha256).toHex().left(16)));
    const QString shared = QDir(pagesFolder).filePath(name);
    if (QFileInfo(shared).size() != script.size()) {
        QSaveFile copy(shared);
        if (!copy.open(QIODevice::WriteOnly) || copy.write(script) != script.size() || !copy.commit()) {
            throw HelperError(QStringLiteral("Could not write the preview page script %1: %2").arg(shared, copy.errorString()));
        }
    }
    return name;
}

QJsonArray rgb(double r, double g, double b)
{
    return {r, g, b};
}

} // namespace

QJsonObject runPreviewHtml(const ParsedArguments& arguments)
{
    const QString path = QFileInfo(arguments.value(QStringLiteral("path"))).absoluteFilePath();
    // Before anything opens it: a pipe or device in the model's place would
    // keep the command waiting for ever.
    requireModelFile(path);
    const QString readRoot = modelReadRoot(path, arguments.optionalValue(QStringLiteral("library-root")).value_or(QString()));
    const QString title = arguments.value(QStringLiteral("title"));
    const QString background = arguments.optionalValue(QStringLiteral("background")).value_or(QStringLiteral("DarkBlue"));
    const bool imperial = arguments.optionalValue(QStringLiteral("measurement-units")) == QStringLiteral("Imperial");
    const SceneOptions options = sceneOptions(arguments);
    const QString pagesFolder = helperCacheFolder(QStringLiteral("PreviewPages"));
    const QString scriptName = sharedPageScript(pagesFolder);

    checkPageModelSize(path);
    // A toolpath is read only as far as the page can carry it.
    const PreparedScene prepared = prepareScene(path, options, kMaxPageTriangles, std::nullopt, readRoot);
    if (prepared.truncated) {
        throw HelperError(tooLargeForPage(QStringLiteral("it has more than %1 toolpath segments").arg(counted(kMaxPageTriangles))));
    }
    if (const std::size_t stored = prepared.scene.indices.size() / 3; stored > kMaxPageTriangles) {
        throw HelperError(tooLargeForPage(QStringLiteral("it has %1 triangles").arg(counted(stored))));
    }
    QByteArray sceneBytes;
    try {
        sceneBytes = encodePreviewScene(prepared.scene.layout, prepared.scene.arrays());
    } catch (const PreviewSceneFileError& error) {
        throw HelperError(error.message());
    }

    QJsonObject settings{{QStringLiteral("imperial"), imperial},
                         {QStringLiteral("background"), background == QLatin1String("LightBlueGrey") ? rgb(0.843, 0.882, 0.918)
                                                                                                    : rgb(0.067, 0.094, 0.145)}};
    const bool light = background == QLatin1String("LightBlueGrey");
    const QByteArray escapedTitle = title.toHtmlEscaped().toUtf8();

    QByteArray page;
    page.reserve(sceneBytes.size() * 4 / 3 + 4096);
    page += "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">\n"
            // Nothing on the page may reach the network: only the viewer
            // script beside the page runs.
            "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'self' file:; "
            "style-src 'unsafe-inline'; img-src data: blob:\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    page += escapedTitle;
    page += "</title>\n<style>html,body{margin:0;height:100%;overflow:hidden;font:13px system-ui,sans-serif}"
            "#brimwell-view{position:fixed;inset:0}"
            "#brimwell-bar{position:fixed;left:12px;top:12px;padding:8px 12px;border-radius:8px;";
    page += light ? "background:rgba(234,240,246,.82);color:#111827}" : "background:rgba(17,24,37,.78);color:#e5e7eb}";
    page += "#brimwell-title{font-weight:600;margin-right:10px}</style></head>\n"
            "<body data-state=\"loading\"><div id=\"brimwell-view\"></div>\n<div id=\"brimwell-bar\"><span id=\"brimwell-title\">";
    page += escapedTitle;
    page += "</span><span id=\"brimwell-status\">Loading</span></div>\n"
            "<script type=\"application/json\" id=\"brimwell-settings\">";
    page += QJsonDocument(settings).toJson(QJsonDocument::Compact);
    page += "</script>\n<script type=\"application/octet-stream\" id=\"brimwell-scene\">";
    page += sceneBytes.toBase64();
    page += "</script>\n<script src=\"";
    page += scriptName.toUtf8();
    page += "\"></script>\n</body></html>\n";

    QCryptographicHash digest(QCryptographicHash::Sha256);
    const QFileInfo model(path);
    digest.addData(QStringList({path, QString::number(model.size()), QString::number(model.lastModified().toMSecsSinceEpoch()),
                                title, background, imperial ? QStringLiteral("in") : QStringLiteral("mm"), readRoot})
                       .join(QChar(0))
                       .toUtf8());
    digest.addData(options.keyParts().join(QChar(0)).toUtf8());
    const QString htmlPath =
        QDir(pagesFolder).filePath(QString::fromLatin1(digest.result().toHex().left(32)) + QStringLiteral(".html"));
    QSaveFile file(htmlPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(page) != page.size() || !file.commit()) {
        throw HelperError(QStringLiteral("Could not write the preview page %1: %2").arg(htmlPath, file.errorString()));
    }
    trimHelperCacheFolder(QStringLiteral("PreviewPages"), {htmlPath, QDir(pagesFolder).filePath(scriptName)});
    return {{QStringLiteral("path"), path}, {QStringLiteral("htmlPath"), htmlPath}};
}

} // namespace brimwell::helper
