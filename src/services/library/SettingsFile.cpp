/*
 * Moves the settings between JSON on disk and SettingsData, where an unset field means that no
 * value is stored. Reading goes through readWholeFile and decodeSettings; heldSettings then fills
 * in defaults, and writtenSettings normalizes values before encodeSettings and writeSettingsFile
 * put them on disk. One key table drives both decoding and encoding, so a key added there needs a
 * SettingsData field of the same name. Read and decode problems travel as JsonDecodeError and end
 * in loadSettings, which tries to move the bad file aside, or in readSettingsFile, which gives
 * nothing.
 */
#include "SettingsFile.h"

#include "platform/Console.h"
#include "platform/JsonDecode.h"
#include "platform/StandardFolders.h"
#include "services/library/LibraryRecords.h"

#include <QCollator>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace brimwell {

namespace {

// Every key of the settings file with the kind of its value.
#define BRIMWELL_SETTINGS_KEYS(X) \
    X(libraryFolderPath, String) \
    X(scanOnStartup, Bool) \
    X(startWithMacOS, Bool) \
    X(slicerPath, String) \
    X(resinProgramPath, String) \
    X(cncProgramPath, String) \
    X(libraryBookmarkData, Data) \
    X(slicerBookmarkData, Data) \
    X(resinProgramBookmarkData, Data) \
    X(cncProgramBookmarkData, Data) \
    X(orcaSlicerOutputFolderPath, String) \
    X(orcaSlicerOutputBookmarkData, Data) \
    X(prusaSlicerOutputFolderPath, String) \
    X(prusaSlicerOutputBookmarkData, Data) \
    X(bambuStudioOutputFolderPath, String) \
    X(bambuStudioOutputBookmarkData, Data) \
    X(defaultSlicerMode, String) \
    X(appLanguage, String) \
    X(modelBrowserView, String) \
    X(modelBrowserSort, String) \
    X(watchLibraryFolder, Bool) \
    X(watchFolderPaths, List) \
    X(watchFolderBookmarkDataByPath, Map) \
    X(importLooseFilesToSelectedFolder, Bool) \
    X(generateThumbnailOnImport, Bool) \
    X(thumbnailRenderQuality, String) \
    X(sendZipFilesDirectlyToSlicer, Bool) \
    X(trackSlicerResults, Bool) \
    X(manualArchiveImportMode, String) \
    X(manualArchiveFolderHandling, String) \
    X(manualArchiveImportIgnoreFirstFolder, Bool) \
    X(hasSeenConnectorReviewFolderPrompt, Bool) \
    X(stepPreviewQuality, String) \
    X(previewDefaultUpAxis, String) \
    X(previewBackground, String) \
    X(previewModelColor, String) \
    X(previewRandomBodyColors, Bool) \
    X(showPrintedStatusMarkers, Bool) \
    X(previewMeasurementUnits, String) \
    X(useRemoteLibrary, Bool) \
    X(remoteServerUrl, String) \
    X(remoteServerToken, String) \
    X(remoteServerTokenServer, String) \
    X(feedbackServiceUrl, String) \
    X(feedbackProjectId, String) \
    X(feedbackApiKey, String) \
    X(requireCompanionPairing, Bool) \
    X(diagnosticMode, Bool) \
    X(excludedLibraryFolders, List) \
    X(collapsedFolderIDs, List) \
    X(favouriteModelKeys, List) \
    X(hasCompletedOnboarding, Bool) \
    X(mainWindowWidth, Double) \
    X(mainWindowHeight, Double) \
    X(mainWindowX, Double) \
    X(mainWindowY, Double) \
    X(previewWindowWidth, Double) \
    X(previewWindowHeight, Double) \
    X(previewWindowX, Double) \
    X(previewWindowY, Double) \
    X(imageWindowWidth, Double) \
    X(imageWindowHeight, Double) \
    X(imageWindowX, Double) \
    X(imageWindowY, Double) \
    X(descriptionWindowWidth, Double) \
    X(descriptionWindowHeight, Double) \
    X(descriptionWindowX, Double) \
    X(descriptionWindowY, Double)

// Goes up once per committed write, in writeSettingsFile. Atomic, so settingsFileWriteCount can
// read it from another thread without a lock.
std::atomic<int> writeCount{0};

const QString settingsFolderName = QStringLiteral("Settings");
const QString settingsFileName = QStringLiteral("settings.json");

// Bookmark data: standard base64 with padding, nothing else.
QByteArray decodeBase64(const QString& text, const QString& key)
{
    // Base64 text with padding has a length divisible by four: "QUI=" passes and decodes to the
    // two bytes "AB", while "QUI" is refused. Converting back and comparing catches characters
    // that Latin-1 cannot hold. Empty text passes and gives empty data.
    const QByteArray bytes = text.toLatin1();
    if (bytes.size() % 4 != 0 || QString::fromLatin1(bytes) != text) {
        throw JsonDecodeError(QStringLiteral("%1: invalid base64 data").arg(key));
    }
    auto decoded = QByteArray::fromBase64Encoding(bytes, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) {
        throw JsonDecodeError(QStringLiteral("%1: invalid base64 data").arg(key));
    }
    return *decoded;
}

// The key table's second column is pasted after "decode" and "encode" to pick the function for a
// key. A new kind therefore needs a function in both families, with the same parameters as the
// others.
void decodeString(std::optional<QString>& field, const JsonObjectReader& reader, const QString& key)
{
    field = reader.optionalString(key);
}

void decodeBool(std::optional<bool>& field, const JsonObjectReader& reader, const QString& key)
{
    field = reader.optionalBool(key);
}

void decodeList(std::optional<QStringList>& field, const JsonObjectReader& reader, const QString& key)
{
    field = reader.optionalStringList(key);
}

void decodeDouble(std::optional<double>& field, const JsonObjectReader& reader, const QString& key)
{
    field = reader.optionalDouble(key);
}

void decodeData(std::optional<QByteArray>& field, const JsonObjectReader& reader, const QString& key)
{
    const auto text = reader.optionalString(key);
    // Absent text leaves the field unset, while present but invalid text throws and so fails the
    // whole decode.
    field = text ? std::optional(decodeBase64(*text, key)) : std::nullopt;
}

void decodeMap(std::optional<QMap<QString, QByteArray>>& field, const JsonObjectReader& reader, const QString& key)
{
    const auto object = reader.optionalObject(key);
    if (!object) {
        field.reset();
        return;
    }
    // Filled apart from the field and moved in at the end, so an exception on a bad member does
    // not leave the field half filled.
    QMap<QString, QByteArray> map;
    for (auto it = object->constBegin(); it != object->constEnd(); ++it) {
        // The error names the member as well as the key, for example
        // "watchFolderBookmarkDataByPath." followed by the folder's path.
        const QString memberKey = key + QLatin1Char('.') + it.key();
        if (!it.value().isString()) {
            throw JsonDecodeError(QStringLiteral("%1: expected a string").arg(memberKey));
        }
        map.insert(it.key(), decodeBase64(it.value().toString(), memberKey));
    }
    field = std::move(map);
}

// An unset field writes no key at all, while a set but empty one is written as an empty string. To
// drop empty values, unset them first, as writtenSettings does with absentWhenEmpty.
void encodeString(const std::optional<QString>& field, QJsonObject& object, const QString& key)
{
    if (field) {
        object.insert(key, *field);
    }
}

void encodeBool(const std::optional<bool>& field, QJsonObject& object, const QString& key)
{
    if (field) {
        object.insert(key, *field);
    }
}

void encodeList(const std::optional<QStringList>& field, QJsonObject& object, const QString& key)
{
    if (field) {
        object.insert(key, QJsonArray::fromStringList(*field));
    }
}

void encodeDouble(const std::optional<double>& field, QJsonObject& object, const QString& key)
{
    if (field) {
        object.insert(key, *field);
    }
}

void encodeData(const std::optional<QByteArray>& field, QJsonObject& object, const QString& key)
{
    if (field) {
        object.insert(key, QString::fromLatin1(field->toBase64()));
    }
}

void encodeMap(const std::optional<QMap<QString, QByteArray>>& field, QJsonObject& object, const QString& key)
{
    if (!field) {
        return;
    }
    // QJsonObject keeps its members sorted by key, so the map comes out sorted.
    QJsonObject map;
    for (auto it = field->constBegin(); it != field->constEnd(); ++it) {
        map.insert(it.key(), QString::fromLatin1(it.value().toBase64()));
    }
    object.insert(key, map);
}

// The comparison is exact and case-sensitive: with {"Compact", "List"} and "Tiles", the value
// "List" stays and "list" becomes "Tiles". The fallback need not be in the list, because a value
// equal to it comes out the same either way.
QString keptWhenOneOf(const QString& value, std::initializer_list<const char*> allowed, const char* fallback)
{
    for (const char* candidate : allowed) {
        if (value == QLatin1String(candidate)) {
            return value;
        }
    }
    return QString::fromLatin1(fallback);
}

std::optional<QString> absentWhenEmpty(const QString& value)
{
    return value.isEmpty() ? std::nullopt : std::optional(value);
}

// Drops a stored width or height that would give an unusable window: 199.5 becomes unset, 200
// stays. The finite check matters because JSON has no number for infinity or NaN.
std::optional<double> windowSize(const std::optional<double>& value)
{
    return value && std::isfinite(*value) && *value >= 200.0 ? value : std::nullopt;
}

// Has no lower limit, unlike windowSize: a negative origin is valid, for instance on a display to
// the left of the main one.
std::optional<double> windowOrigin(const std::optional<double>& value)
{
    return value && std::isfinite(*value) ? value : std::nullopt;
}

// Whatever normalizedProjectType does not turn into "Resin" becomes "FDM", so the result is one of
// these two words.
QString slicerMode(const std::optional<QString>& value)
{
    return normalizedProjectType(value) == QLatin1String("Resin") ? QStringLiteral("Resin") : QStringLiteral("FDM");
}

// A name beside the unreadable file that no other file has, with the UTC time
// in a form every file system accepts.
QString unreadableFileDestination(const QString& path)
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base = path + QStringLiteral(".unreadable-") + stamp;
    QString candidate = base;
    // exists() follows links and reports false for a dangling one, so links are tested separately
    // to keep such a name from being taken as free. The stamp counts whole seconds; a second file
    // within the same second gets "-2", the next one "-3".
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n) {
        candidate = base + QLatin1Char('-') + QString::number(n);
    }
    return candidate;
}

// Far above any real settings file (favourites and bookmarks included).
constexpr qint64 kMaxSettingsBytes = 16LL << 20;

// Reads the settings file only when it is a regular file of a sane size: a
// pipe would block the start for ever, and a device such as /dev/zero would
// never end. Opened without blocking, so even a pipe's open returns at once.
QByteArray readWholeFile(const QString& path)
{
    // Non-blocking mode has no effect on reading a regular file. Close-on-exec keeps the
    // descriptor out of programs that the application starts.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw JsonDecodeError(QString::fromLocal8Bit(std::strerror(errno)));
    }
    // Set up right after the open, so the descriptor is closed on every way out below, the
    // exceptions included.
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat info {};
    // Asks about the open descriptor rather than the path, so the checks apply to the very file
    // that is read, even if the path is replaced in between.
    if (::fstat(fd, &info) != 0) {
        throw JsonDecodeError(QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (!S_ISREG(info.st_mode)) {
        throw JsonDecodeError(QStringLiteral("the settings file is not a regular file"));
    }
    if (info.st_size > kMaxSettingsBytes) {
        throw JsonDecodeError(QStringLiteral("the settings file is too large (%1 bytes)").arg(info.st_size));
    }
    QByteArray bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        // A signal can interrupt the read before any byte arrives. That is no error, so the read
        // is tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw JsonDecodeError(QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (got == 0) {
            return bytes;
        }
        // Checked again while reading, since the file can grow after its size was taken. The limit
        // is 16777216 bytes; a file of exactly that size is still accepted.
        if (bytes.size() + got > kMaxSettingsBytes) {
            throw JsonDecodeError(QStringLiteral("the settings file is too large"));
        }
        bytes.append(buffer, got);
    }
}

} // namespace

QString applicationSupportFolderPath()
{
    const QString dataHome = StandardFolders::userDataHome();
    if (dataHome.isEmpty()) {
        return StandardFolders::home() + QStringLiteral("/.local/share/Brimwell");
    }
    return QDir(dataHome).filePath(QStringLiteral("Brimwell"));
}

// The slash at the end marks the URL as a folder: resolving "Logs" against it gives a path inside
// the folder, where without the slash "Logs" would replace the last part.
QUrl applicationSupportFolderURL()
{
    return QUrl::fromLocalFile(applicationSupportFolderPath() + QLatin1Char('/'));
}

QString settingsFilePath()
{
    return applicationSupportFolderPath() + QLatin1Char('/') + settingsFolderName + QLatin1Char('/') + settingsFileName;
}

QString defaultLibraryFolderPath()
{
    const QString documents = StandardFolders::documents();
    if (documents.isEmpty()) {
        return StandardFolders::home() + QStringLiteral("/Documents/Brimwell");
    }
    return QDir(documents).filePath(QStringLiteral("Brimwell"));
}

// Creates the missing folders on the way too, and folders that already exist are no error. A
// failure is logged and the loop goes on, so one bad folder does not keep the others from being
// created; the caller is not told.
void createSupportFolders()
{
    const QString support = applicationSupportFolderPath();
    for (const QString& name : {settingsFolderName, QStringLiteral("Cache"), QStringLiteral("Logs")}) {
        const QString path = support + QLatin1Char('/') + name;
        std::error_code error;
        std::filesystem::create_directories(std::filesystem::path(path.toStdString()), error);
        if (error) {
            consoleMessage(QStringLiteral("Brimwell folder create failed: %1 %2").arg(path, QString::fromStdString(error.message())));
        }
    }
}

// Each table line expands to one call: X(scanOnStartup, Bool) becomes
// decodeBool(data.scanOnStartup, reader, "scanOnStartup"). The first value that throws ends the
// decode, so no partly read settings are returned. Keys outside the table are not copied into the
// result and so are lost at the next write.
SettingsData decodeSettings(const QByteArray& text)
{
    const JsonObjectReader reader(parseJsonObject(text));
    SettingsData data;
#define BRIMWELL_DECODE_KEY(name, kind) decode##kind(data.name, reader, QStringLiteral(#name));
    BRIMWELL_SETTINGS_KEYS(BRIMWELL_DECODE_KEY)
#undef BRIMWELL_DECODE_KEY
    return data;
}

// Writes the fields as they stand, with no defaults and no checks. Those belong to
// writtenSettings, which has to run first.
QByteArray encodeSettings(const SettingsData& data)
{
    QJsonObject object;
#define BRIMWELL_ENCODE_KEY(name, kind) encode##kind(data.name, object, QStringLiteral(#name));
    BRIMWELL_SETTINGS_KEYS(BRIMWELL_ENCODE_KEY)
#undef BRIMWELL_ENCODE_KEY
    // Members come out in ascending key order: QJsonObject keeps them sorted.
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

SettingsLoadResult loadSettings()
{
    const QString path = settingsFilePath();
    SettingsLoadResult result;
    // No file is the normal first start: the result stays empty and nothing is logged. A dangling
    // link does not count as existing, yet something is there, so it goes on and is handled as
    // unreadable.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        return result;
    }
    try {
        result.data = decodeSettings(readWholeFile(path));
        return result;
    } catch (const JsonDecodeError& error) {
        consoleMessage(QStringLiteral("Brimwell settings load failed: %1").arg(error.message()));
    }
    // The defaults are about to be written; keep the user's file out of the way.
    const QString destination = unreadableFileDestination(path);
    // rename() refuses to replace an existing file, so a file that takes the chosen name in the
    // meantime is not overwritten.
    QFile file(path);
    if (file.rename(destination)) {
        consoleMessage(QStringLiteral("Brimwell settings unreadable file moved to %1").arg(destination));
    } else {
        consoleMessage(QStringLiteral("Brimwell settings unreadable file could not be moved aside: %1 %2").arg(path, file.errorString()));
        // Tells the caller that the user's file still sits at the settings path, where a
        // successful writeSettingsFile would replace it.
        result.unreadableFileInPlace = true;
    }
    return result;
}

// Reads without side effects: unlike loadSettings it neither logs nor moves a bad file. A missing
// file and an unreadable one both give nothing, so the caller cannot tell them apart.
std::optional<SettingsData> readSettingsFile()
{
    try {
        return decodeSettings(readWholeFile(settingsFilePath()));
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

// Gives the settings as the running program uses them. Every field with a default is set
// afterwards, which writtenSettings relies on when it dereferences them. Most values that are
// already set pass unchecked, so an unknown view name survives here and is replaced only on
// writing.
SettingsData heldSettings(const SettingsData& read)
{
    SettingsData held = read;
    // Replaces only an unset field; an empty string or list that is set counts as a value and
    // stays. The argument is worked out even when it is not needed.
    const auto defaultTo = [](auto& field, auto value) {
        if (!field) {
            field = std::move(value);
        }
    };
    // Written as an if, so the Documents folder is looked up only when no path is stored.
    if (!held.libraryFolderPath) {
        held.libraryFolderPath = defaultLibraryFolderPath();
    }
    defaultTo(held.scanOnStartup, false);
    defaultTo(held.startWithMacOS, false);
    defaultTo(held.slicerPath, QString());
    defaultTo(held.resinProgramPath, QString());
    defaultTo(held.cncProgramPath, QString());
    defaultTo(held.orcaSlicerOutputFolderPath, QString());
    defaultTo(held.prusaSlicerOutputFolderPath, QString());
    defaultTo(held.bambuStudioOutputFolderPath, QString());
    // Normalized even when set, like previewDefaultUpAxis below, so the program does not meet a
    // raw value in either field.
    held.defaultSlicerMode = slicerMode(read.defaultSlicerMode);
    defaultTo(held.appLanguage, QString());
    defaultTo(held.modelBrowserView, QStringLiteral("Tiles"));
    defaultTo(held.modelBrowserSort, QStringLiteral("title"));
    defaultTo(held.watchLibraryFolder, false);
    defaultTo(held.watchFolderPaths, QStringList());
    defaultTo(held.watchFolderBookmarkDataByPath, QMap<QString, QByteArray>());
    defaultTo(held.importLooseFilesToSelectedFolder, false);
    defaultTo(held.generateThumbnailOnImport, true);
    defaultTo(held.thumbnailRenderQuality, QStringLiteral("Balanced"));
    defaultTo(held.sendZipFilesDirectlyToSlicer, false);
    defaultTo(held.trackSlicerResults, true);
    defaultTo(held.manualArchiveImportMode, QStringLiteral("ImportArchiveAsSingleModel"));
    defaultTo(held.manualArchiveFolderHandling, QStringLiteral("CurrentFolder"));
    defaultTo(held.manualArchiveImportIgnoreFirstFolder, false);
    defaultTo(held.hasSeenConnectorReviewFolderPrompt, false);
    defaultTo(held.stepPreviewQuality, QStringLiteral("High"));
    held.previewDefaultUpAxis = normalizedPreviewUpAxis(read.previewDefaultUpAxis);
    defaultTo(held.previewBackground, QStringLiteral("DarkBlue"));
    defaultTo(held.previewModelColor, QStringLiteral("Blue"));
    defaultTo(held.previewRandomBodyColors, false);
    defaultTo(held.showPrintedStatusMarkers, false);
    defaultTo(held.previewMeasurementUnits, QStringLiteral("Millimeters"));
    defaultTo(held.useRemoteLibrary, false);
    // Has to come before remoteServerTokenServer, whose default dereferences this field.
    defaultTo(held.remoteServerUrl, QString());
    defaultTo(held.remoteServerToken, QString());
    // A PIN saved before it named its server belongs to the server saved beside it.
    defaultTo(held.remoteServerTokenServer, *held.remoteServerUrl);
    defaultTo(held.feedbackServiceUrl, QString());
    defaultTo(held.feedbackProjectId, QString());
    defaultTo(held.feedbackApiKey, QString());
    defaultTo(held.requireCompanionPairing, true);
    defaultTo(held.diagnosticMode, false);
    defaultTo(held.excludedLibraryFolders, QStringList());
    defaultTo(held.collapsedFolderIDs, QStringList());
    defaultTo(held.favouriteModelKeys, QStringList());
    defaultTo(held.hasCompletedOnboarding, false);
    // Bookmarks and window frames have no default: none is held.
    return held;
}

// Gives the settings in the form to store. It starts from heldSettings, so each field dereferenced
// below is set even when the caller's value was not. Empty texts become unset, choices outside
// their lists fall back to the default, and lists are normalized.
SettingsData writtenSettings(const SettingsData& values)
{
    const SettingsData held = heldSettings(values);
    SettingsData out = held; // booleans, the library path and its bookmark, the bookmark map: as held

    // Nothing is lost by leaving an empty path out of the file: heldSettings turns the absent key
    // back into an empty string.
    out.slicerPath = absentWhenEmpty(*held.slicerPath);
    out.resinProgramPath = absentWhenEmpty(*held.resinProgramPath);
    out.cncProgramPath = absentWhenEmpty(*held.cncProgramPath);
    // A program's bookmark means nothing without its path.
    if (held.slicerPath->isEmpty()) {
        out.slicerBookmarkData.reset();
    }
    if (held.resinProgramPath->isEmpty()) {
        out.resinProgramBookmarkData.reset();
    }
    if (held.cncProgramPath->isEmpty()) {
        out.cncProgramBookmarkData.reset();
    }
    out.orcaSlicerOutputFolderPath = absentWhenEmpty(*held.orcaSlicerOutputFolderPath);
    out.prusaSlicerOutputFolderPath = absentWhenEmpty(*held.prusaSlicerOutputFolderPath);
    out.bambuStudioOutputFolderPath = absentWhenEmpty(*held.bambuStudioOutputFolderPath);

    out.defaultSlicerMode = slicerMode(held.defaultSlicerMode);
    out.appLanguage = absentWhenEmpty(*held.appLanguage);
    // "Tiles" is left out of the list because it is the fallback and comes back unchanged anyway.
    // The same holds for the background, model colour and measurement units below.
    out.modelBrowserView = keptWhenOneOf(*held.modelBrowserView, {"Compact", "List"}, "Tiles");
    out.modelBrowserSort = keptWhenOneOf(*held.modelBrowserSort, {"title", "newest", "size", "group"}, "title");
    out.watchFolderPaths = normalizedStringList(*held.watchFolderPaths);
    out.thumbnailRenderQuality = keptWhenOneOf(*held.thumbnailRenderQuality, {"Fast", "Balanced", "Detailed", "Full"}, "Balanced");
    out.manualArchiveImportMode = keptWhenOneOf(*held.manualArchiveImportMode,
        {"ImportArchiveAsSingleModel", "ExtractModelsFlat", "ExtractModelsToArchiveFolder", "ExtractModelsPreservingFolders",
            "KeepArchiveAndIndexModels"},
        "ImportArchiveAsSingleModel");
    out.manualArchiveFolderHandling = keptWhenOneOf(*held.manualArchiveFolderHandling,
        {"CurrentFolder", "ArchiveNamedFolder", "PreserveArchiveFolders"}, "CurrentFolder");
    out.stepPreviewQuality = keptWhenOneOf(*held.stepPreviewQuality, {"Balanced", "High", "Ultra"}, "High");
    out.previewDefaultUpAxis = normalizedPreviewUpAxis(held.previewDefaultUpAxis);
    out.previewBackground = keptWhenOneOf(*held.previewBackground, {"LightBlueGrey"}, "DarkBlue");
    out.previewModelColor = keptWhenOneOf(*held.previewModelColor, {"Steel", "Silver", "Orange", "Green", "White"}, "Blue");
    out.previewMeasurementUnits = keptWhenOneOf(*held.previewMeasurementUnits, {"Imperial"}, "Millimeters");
    // Trimmed before the test, so an address of nothing but spaces is stored as absent.
    out.remoteServerUrl = absentWhenEmpty(held.remoteServerUrl->trimmed());
    out.remoteServerToken = absentWhenEmpty(held.remoteServerToken->trimmed());
    // Written whenever there is a PIN, empty too: read back absent, it would
    // be taken as the address beside it, which may be one discovery found.
    out.remoteServerTokenServer = out.remoteServerToken ? std::optional(held.remoteServerTokenServer->trimmed())
                                                        : std::nullopt;
    out.feedbackServiceUrl = absentWhenEmpty(held.feedbackServiceUrl->trimmed());
    out.feedbackProjectId = absentWhenEmpty(held.feedbackProjectId->trimmed());
    out.feedbackApiKey = absentWhenEmpty(held.feedbackApiKey->trimmed());
    out.excludedLibraryFolders = normalizedStringList(*held.excludedLibraryFolders);
    out.collapsedFolderIDs = normalizedStringList(*held.collapsedFolderIDs);
    out.favouriteModelKeys = normalizedStringList(*held.favouriteModelKeys);

    // Each value is judged on its own: a width of 150 is dropped while a good height beside it
    // stays.
    out.mainWindowWidth = windowSize(held.mainWindowWidth);
    out.mainWindowHeight = windowSize(held.mainWindowHeight);
    out.mainWindowX = windowOrigin(held.mainWindowX);
    out.mainWindowY = windowOrigin(held.mainWindowY);
    out.previewWindowWidth = windowSize(held.previewWindowWidth);
    out.previewWindowHeight = windowSize(held.previewWindowHeight);
    out.previewWindowX = windowOrigin(held.previewWindowX);
    out.previewWindowY = windowOrigin(held.previewWindowY);
    out.imageWindowWidth = windowSize(held.imageWindowWidth);
    out.imageWindowHeight = windowSize(held.imageWindowHeight);
    out.imageWindowX = windowOrigin(held.imageWindowX);
    out.imageWindowY = windowOrigin(held.imageWindowY);
    out.descriptionWindowWidth = windowSize(held.descriptionWindowWidth);
    out.descriptionWindowHeight = windowSize(held.descriptionWindowHeight);
    out.descriptionWindowX = windowOrigin(held.descriptionWindowX);
    out.descriptionWindowY = windowOrigin(held.descriptionWindowY);
    return out;
}

// Stores the data as given, so pass it through writtenSettings first. QSaveFile writes to a
// temporary file and puts it in place on commit, so a failure before that leaves the previous
// settings file untouched.
bool writeSettingsFile(const SettingsData& data)
{
    // Run before every write, because QSaveFile does not create the folder it writes into.
    createSupportFolders();
    const QByteArray bytes = encodeSettings(data);
    QSaveFile file(settingsFilePath());
    // Takes the error text before cancelling, since the argument is worked out first. It returns
    // false, so each failed step can log and leave in one statement.
    const auto fail = [&file](const QString& description) {
        file.cancelWriting();
        consoleMessage(QStringLiteral("Brimwell settings save failed: %1").arg(description));
        return false;
    };
    if (!file.open(QIODevice::WriteOnly)) {
        return fail(file.errorString());
    }
    // The file holds the server token: owner only, also when an older file had
    // wider permissions (the new file would otherwise copy them).
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        return fail(file.errorString());
    }
    // The permissions are narrowed before this point, so the token is not written into a file with
    // wider ones. A short write counts as a failure, so a cut-off file is not committed.
    if (file.write(bytes) != bytes.size()) {
        return fail(file.errorString());
    }
    if (!file.commit()) {
        return fail(file.errorString());
    }
    // Counted after the commit, so failed attempts do not show in settingsFileWriteCount.
    ++writeCount;
    return true;
}

// Trims each entry, drops empty ones and repeats, and sorts the rest: " b ", "A", "b", "" becomes
// "A", "b". Repeats are found by exact text after trimming, so "a" and "A" both stay.
QStringList normalizedStringList(const QStringList& list)
{
    QStringList result;
    QSet<QString> seen;
    for (const QString& element : list) {
        const QString trimmed = element.trimmed();
        if (trimmed.isEmpty() || seen.contains(trimmed)) {
            continue;
        }
        seen.insert(trimmed);
        result.push_back(trimmed);
    }
    // Being stable, the sort keeps entries that compare as equal, such as names differing only in
    // case, in the order they came in. The same input thus gives the same stored list.
    std::stable_sort(result.begin(), result.end(),
        [](const QString& a, const QString& b) { return localizedCaseInsensitiveCompare(a, b) < 0; });
    return result;
}

// Counts the successful writes of this process, from zero at its start. Comparing two readings
// tells whether the file was written in between.
int settingsFileWriteCount()
{
    return writeCount.load();
}

} // namespace brimwell
