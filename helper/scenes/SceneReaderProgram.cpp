// BrimwellHelperSceneReader: reads one model file with a third-party reader
// (assimp, OpenCASCADE) for the Core helper, which starts it with limits on
// its memory and processor time. Those readers crash or run away on some
// damaged files; here that ends this process only, and the helper answers
// that the file cannot be previewed.
//
//   BrimwellHelperSceneReader <model path> <format> <step quality> <named files> <read root> <output> <message>
//
// <named files> lists the files the model names that its reader may open
// (canonical paths, each ended by a NUL byte); the reader opens no other.
// <read root> is the folder the model's names are read below: one that
// leads out of it is the exporter's, the file of its name beside the model.
//
// Exit status 0: the model is in <output> (ImportedModelFile). Otherwise the
// reason for people is in <message>.

#include "AssimpModelReader.h"
#include "BuildInfo.h"
#include "HelperError.h"
#include "StepModelReader.h"
#include "modelpreview/ImportedModelFile.h"
#include "modelpreview/ModelFilePrechecks.h"

#include <OSD.hxx>

#include <QFile>
#include <QSet>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

using namespace brimwell::helper;

void writeMessage(const QString& path, const QString& text)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(text.toUtf8());
    }
}

// The paths of the list file at `path`, as the file system encodes them.
QSet<QByteArray> readNamedFileList(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw HelperError(QStringLiteral("The list of the files the model names could not be read."));
    }
    QSet<QByteArray> paths;
    for (const QByteArray& entry : file.readAll().split('\0')) {
        if (!entry.isEmpty()) {
            paths.insert(entry);
        }
    }
    return paths;
}

// Tests check that whatever happens in here stays in here: this variable
// makes the program fail the way a reader might.
void failOnRequest()
{
    const QByteArray fault = qgetenv("BRIMWELL_SCENE_READER_FAULT");
    if (fault == "segv") {
        std::raise(SIGSEGV);
    } else if (fault == "abort") {
        std::abort();
    } else if (fault == "spin") {
        volatile unsigned long turns = 0;
        for (;;) {
            turns = turns + 1;
        }
    } else if (fault == "allocate") {
        std::vector<std::unique_ptr<char[]>> hoard;
        for (;;) {
            hoard.emplace_back(new char[std::size_t(64) << 20]); // address space, not memory
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (brimwell::answerVersionOption(argc, argv, "BrimwellHelperSceneReader")) {
        return 0;
    }
    if (argc != 8) {
        return 64;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QString format = QString::fromLocal8Bit(argv[2]);
    const QString quality = QString::fromLocal8Bit(argv[3]);
    const QString namedFiles = QString::fromLocal8Bit(argv[4]);
    const QString readRoot = QString::fromLocal8Bit(argv[5]);
    const QString output = QString::fromLocal8Bit(argv[6]);
    const QString message = QString::fromLocal8Bit(argv[7]);
    const QString cannotPreview = QStringLiteral("This file cannot be previewed: ");

    try {
        failOnRequest();
    } catch (const std::bad_alloc&) {
        writeMessage(message, cannotPreview + QStringLiteral("reading it needs more memory than a preview may take."));
        return 1;
    }
    // OpenCASCADE's faults as its exceptions where it can (floating point
    // left quiet, as the library's own computations expect).
    OSD::SetSignal(Standard_False);
    try {
        // The looks find a named file where the reader does.
        const QSet<QByteArray> readable = readNamedFileList(namedFiles);
        if (const auto refusal = thirdPartyReaderRefusal(path, format, readable, readRoot)) {
            writeMessage(message, cannotPreview + *refusal);
            return 2;
        }
        const bool openCascade = format == QLatin1String("STEP") || format == QLatin1String("STP")
            || format == QLatin1String("IGES") || format == QLatin1String("IGS");
        const ImportedModel model = openCascade ? readModelWithOpenCascade(path, format, quality)
                                                : readModelWithAssimp(path, format, readable, readRoot);
        writeImportedModelFile(output, model);
        return 0;
    } catch (const HelperError& failure) {
        writeMessage(message, failure.message());
    } catch (const std::bad_alloc&) {
        writeMessage(message, cannotPreview + QStringLiteral("reading it needs more memory than a preview may take."));
    } catch (const std::length_error&) { // a container asked to grow past what can be had
        writeMessage(message, cannotPreview + QStringLiteral("reading it needs more memory than a preview may take."));
    } catch (const std::exception& failure) {
        writeMessage(message, QStringLiteral("The %1 file could not be read: %2").arg(format, QString::fromUtf8(failure.what())));
    } catch (...) {
        writeMessage(message, QStringLiteral("The %1 file could not be read.").arg(format));
    }
    return 1;
}
