/*
 * Makes test data in memory: plain coloured images as base64 text and numbered models whose fields
 * follow from their number, so the same count gives the same library each time. The recorder turns
 * browser actions into lines of text in one list, in call order, which a test can compare
 * directly.
 */
#pragma once

// Builders shared by the view tests: thumbnails, a small library on the
// controller, and browser actions that record what they are asked to do.

#include "app/state/AppState.h"
#include "views/browser/BrowserActions.h"

#include "app/LibraryFixtures.h"

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QStringList>

#include <ostream>

// Readable texts in failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace brimwell::test {

// Draws one flat colour and encodes it without touching the disk. The pixel format has no alpha
// channel, so a transparent colour comes out opaque. The format has to be one Qt can write, as the
// result of saving is not checked.
inline QString imageBase64(const QColor& colour, int width = 64, int height = 48, const char* format = "PNG")
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return QString::fromLatin1(bytes.toBase64());
}

// Every call a browser action received, as "<action> <model id>".
struct ActionRecorder {
    QStringList calls;

    // The callbacks hold this recorder's address, so it must stay in place and outlive every copy
    // of the actions.
    BrowserActions actions()
    {
        BrowserActions a;
        auto model = [this](const char* name) {
            return [this, name](const ModelItem& m) { calls.append(QString::fromLatin1(name) + QLatin1Char(' ') + m.id); };
        };
        // Actions without a model add the bare name: "importFiles", where the others give
        // "openModel m01".
        auto plain = [this](const char* name) { return [this, name] { calls.append(QString::fromLatin1(name)); }; };
        a.editMetadata = model("editMetadata");
        a.openModelInDefaultApplication = model("openModelInDefaultApplication");
        a.revealModelInFinder = model("revealModelInFinder");
        a.openModel = model("openModel");
        a.cyclePrintedStatus = model("cyclePrintedStatus");
        a.previewModel = model("previewModel");
        a.openArchive = model("openArchive");
        a.showDescription = model("showDescription");
        a.editSelectedMetadata = plain("editSelectedMetadata");
        a.deleteSelectedModels = plain("deleteSelectedModels");
        a.sendSelectedToSlicer = plain("sendSelectedToSlicer");
        a.reviewImports = plain("reviewImports");
        a.importFiles = plain("importFiles");
        a.importFolder = plain("importFolder");
        return a;
    }
};

// A library of models with titles "Model 01".. in folders, of mixed types,
// some with thumbnails.
inline QList<ModelItem> sampleModels(int count)
{
    static const QStringList types{QStringLiteral("stl"), QStringLiteral("3MF"), QStringLiteral("STEP"),
                                   QStringLiteral("gcode"), QStringLiteral("OBJ"), QStringLiteral("zip")};
    QList<ModelItem> models;
    for (int i = 1; i <= count; ++i) {
        // Numbers are padded to two digits, so ids and titles sort as text in number order up to
        // 99. Odd numbers go to Parts, even ones to Toys.
        ModelItem model = makeModel(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')),
                                    QStringLiteral("Model %1").arg(i, 2, 10, QLatin1Char('0')),
                                    i % 2 ? QStringLiteral("Parts") : QStringLiteral("Toys"));
        // The six types repeat: 1 is stl, 6 is zip, 7 is stl again. Zip therefore falls on
        // multiples of six, which puts every package in Toys and, by the rule for sources below,
        // without a source.
        model.fileType = types.at((i - 1) % types.size());
        model.isPackage = model.fileType == QLatin1String("zip");
        // Types are of mixed case but the ending is lowered, so model 2 is "Model 02.3mf".
        model.fileName = model.title + QLatin1Char('.') + model.fileType.toLower();
        // Every third model has no source, which gives tests both kinds.
        model.source = i % 3 ? QStringLiteral("Printables") : QString();
        model.author = QStringLiteral("Author %1").arg(i);
        model.fileSize = QStringLiteral("%1 KB").arg(i * 10);
        // Agrees with the text above at 1024 bytes to the KB: model 3 has "30 KB" and 30720 bytes.
        model.fileSizeBytes = i * 10240;
        models.append(model);
    }
    return models;
}

} // namespace brimwell::test
