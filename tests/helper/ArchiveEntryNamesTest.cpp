#include "HelperProcess.h"
#include "import/ArchiveEntryName.h"
#include "import/ImportFiles.h"
#include "safety/LibraryPaths.h"
#include "LibraryTestFixture.h"
#include "platform/Sqlite.h"

#include "support/ArchiveFixture.h"
#include "support/TestEnvironment.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStringDecoder>
#include <QJsonArray>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace brimwell::test;

namespace {

// "Pièces/pièce.stl" as a zip tool without Unicode support writes it: code
// page 437, where "è" is 0x8A.
const QByteArray kCodePageName = "Pi\x8A" "ces/pi\x8A" "ce.stl";
const QString kReadName = QString::fromUtf8("Pièces/pièce.stl");

struct RawZipEntry {
    QByteArray name; // written as it is
    QByteArray data;
    bool utf8Flag = false; // general purpose bit 11
};

quint32 zipCrc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        crc ^= static_cast<quint8>(byte);
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

void appendLittleEndian16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void appendLittleEndian32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

// A zip of stored (uncompressed) members whose local and central headers
// carry the names byte for byte, with the UTF-8 flag only where asked.
QByteArray rawNameZip(const QList<RawZipEntry>& entries)
{
    QByteArray out;
    QByteArray central;
    for (const RawZipEntry& entry : entries) {
        const quint32 offset = static_cast<quint32>(out.size());
        const quint16 flags = entry.utf8Flag ? 0x0800 : 0;
        const quint32 crc = zipCrc32(entry.data);
        const auto size = static_cast<quint32>(entry.data.size());
        appendLittleEndian32(out, 0x04034b50);
        for (const quint16 field : {quint16(20), flags, quint16(0), quint16(0), quint16(0x5821)}) {
            appendLittleEndian16(out, field); // version, flags, method, time, date
        }
        for (const quint32 field : {crc, size, size}) {
            appendLittleEndian32(out, field);
        }
        appendLittleEndian16(out, static_cast<quint16>(entry.name.size()));
        appendLittleEndian16(out, 0);
        out += entry.name + entry.data;

        appendLittleEndian32(central, 0x02014b50);
        for (const quint16 field : {quint16(20), quint16(20), flags, quint16(0), quint16(0), quint16(0x5821)}) {
            appendLittleEndian16(central, field); // made by, needed, flags, method, time, date
        }
        for (const quint32 field : {crc, size, size}) {
            appendLittleEndian32(central, field);
        }
        for (const quint16 field : {static_cast<quint16>(entry.name.size()), quint16(0), quint16(0), quint16(0), quint16(0)}) {
            appendLittleEndian16(central, field); // name, extra, comment, disk, internal attributes
        }
        appendLittleEndian32(central, 0); // external attributes
        appendLittleEndian32(central, offset);
        central += entry.name;
    }
    const quint32 centralOffset = static_cast<quint32>(out.size());
    out += central;
    appendLittleEndian32(out, 0x06054b50);
    for (const quint16 field : {quint16(0), quint16(0), static_cast<quint16>(entries.size()), static_cast<quint16>(entries.size())}) {
        appendLittleEndian16(out, field);
    }
    appendLittleEndian32(out, static_cast<quint32>(central.size()));
    appendLittleEndian32(out, centralOffset);
    appendLittleEndian16(out, 0);
    return out;
}

// A plain ustar archive of files whose names are written byte for byte.
QByteArray rawNameTar(const QList<std::pair<QByteArray, QByteArray>>& files)
{
    QByteArray out;
    for (const auto& [name, data] : files) {
        QByteArray header(512, '\0');
        header.replace(0, name.size(), name);
        const auto field = [&header](int at, const QByteArray& text) { header.replace(at, text.size(), text); };
        field(100, "0000644");
        field(108, "0000000");
        field(116, "0000000");
        field(124, QByteArray::number(data.size(), 8).rightJustified(11, '0'));
        field(136, "14000000000");
        field(148, "        ");
        field(156, "0");
        field(257, QByteArray("ustar\0" "00", 8));
        unsigned sum = 0;
        for (const char byte : header) {
            sum += static_cast<quint8>(byte);
        }
        field(148, QByteArray::number(sum, 8).rightJustified(6, '0') + QByteArray("\0 ", 2));
        out += header + data;
        out += QByteArray((512 - data.size() % 512) % 512, '\0');
    }
    out += QByteArray(1024, '\0');
    return out;
}

HelperRun importWithMode(const TestLibrary& library, const QString& archive, const QString& mode)
{
    return library.run("import", {"--destination-folder", "Dest", "--path", archive, "--archive-mode", archive + "=" + mode,
                                  "--archive-folder-handling", archive + "=CurrentFolder"});
}

bool holdsReplacement(const QStringList& names)
{
    return names.join(QLatin1Char('|')).contains(QChar::ReplacementCharacter);
}

std::string shown(const QStringList& names)
{
    return names.join(", ").toStdString();
}

} // namespace

TEST(ArchiveEntryNames, EachNameIsReadAsItsFormatSays)
{
    using brimwell::helper::archiveEntryName;
    const QString replacement(QChar::ReplacementCharacter);
    struct Case {
        const char* label;
        const char* stored;
        const char* utf8; // libarchive's UTF-8 form, when it made one
        bool zip;
        QString expected;
    };
    const QList<Case> cases = {
        {"zip, code page 437", kCodePageName.constData(), nullptr, true, kReadName},
        {"zip, the upper half of the code page", "\x80\x9B\x9E\xA9\xB3\xDB\xE1\xE4\xF8\xFF", nullptr, true,
         QString::fromUtf8("Ç¢₧⌐│█ßΣ°\u00A0")},
        {"zip, valid UTF-8 stays UTF-8", "Pi\xC3\xA8" "ces", "Pi\xC3\xA8" "ces", true, QString::fromUtf8("Pièces")},
        {"zip, plain ASCII", "Kit/arm.stl", "Kit/arm.stl", true, "Kit/arm.stl"},
        {"zip, a byte-order mark first: read as UTF-8 it would be dropped", "\xEF\xBB\xBF" "arm.stl", nullptr, true,
         QString::fromUtf8("\u2229\u2557\u2510arm.stl")},
        {"tar, UTF-8", "Pi\xC3\xA8" "ce.stl", "Pi\xC3\xA8" "ce.stl", false, QString::fromUtf8("Pièce.stl")},
        {"tar, Latin-1 bytes: no code page to read them in", "pi\xE8" "ce.stl", nullptr, false, "pi" + replacement + "ce.stl"},
        {"zip, no name libarchive could give", nullptr, nullptr, true, replacement},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(archiveEntryName(c.stored, c.utf8, c.zip).toStdString(), c.expected.toStdString()) << c.label;
    }

    // Such a name is refused wherever an entry's path is taken, with its reason.
    try {
        brimwell::helper::archiveEntryComponents("Kit/pi" + replacement + "ce.stl");
        ADD_FAILURE() << "accepted a name that could not be read";
    } catch (const brimwell::helper::LibraryPathError& error) {
        EXPECT_TRUE(error.message().startsWith("Archive entry has a name that is not valid UTF-8: \"Kit/pi"))
            << error.message().toStdString();
    }
}

TEST(ArchiveEntryNames, ANameWithoutTheUtf8FlagIsReadInCodePage437InEveryMode)
{
    const QByteArray stl = stlText("piece");
    struct Variant {
        const char* label;
        QByteArray name;
        bool utf8Flag;
    };
    // The same name three ways: only the one that is not UTF-8 takes the code page.
    const QList<Variant> variants = {
        {"code page 437, no flag", kCodePageName, false},
        {"UTF-8 with the flag", kReadName.toUtf8(), true},
        {"UTF-8 without the flag", kReadName.toUtf8(), false},
    };
    struct Case {
        QString mode;
        QStringList expectedModels;
    };
    const QString piece = QString::fromUtf8("pièce.stl");
    const QList<Case> cases = {
        {"ExtractModelsFlat", {"Dest/" + piece}},
        {"ExtractModelsToArchiveFolder", {"Dest/Set/" + piece}},
        {"ExtractModelsPreservingFolders", {"Dest/" + kReadName}},
        {"KeepArchiveAndIndexModels", {"Dest/Set.zip", "Dest/Set.zip::" + kReadName}},
        {"ImportArchiveAsSingleModel", {"Dest/Set.zip"}},
    };
    int round = 0;
    for (const Variant& variant : variants) {
        for (const Case& c : cases) {
            SCOPED_TRACE((QString(variant.label) + ", " + c.mode).toStdString());
            const TestLibrary library;
            QDir(library.root()).removeRecursively();
            QDir().mkpath(library.root());
            const QString archive = testTempFolder() + QString("/names%1/Set.zip").arg(round++);
            writeFile(archive, rawNameZip({{variant.name, stl, variant.utf8Flag}}));

            const HelperRun run = importWithMode(library, archive, c.mode);
            ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
            EXPECT_EQ(run.answer["failedCount"].toInt(), 0) << run.standardOutput.toStdString();
            EXPECT_EQ(shown(library.models().keys()), shown(c.expectedModels));
            const QStringList onDisk = treeBelow(library.root());
            EXPECT_FALSE(holdsReplacement(onDisk)) << onDisk.join(", ").toStdString();
            for (const QString& model : c.expectedModels) {
                const QString file = model.section("::", 0, 0);
                EXPECT_TRUE(QFile::exists(library.path(file))) << file.toStdString();
            }
            if (c.expectedModels.size() == 2) {
                EXPECT_EQ(library.requireModel(c.expectedModels.last()).archiveEntryPath, kReadName);
            }

            // The kept archive lists the entry under the same name, and opens it by that name.
            if (c.expectedModels.first().endsWith(".zip")) {
                const QString kept = library.path(c.expectedModels.first());
                const HelperRun inspect = runHelper({"archive", "inspect", "--path", kept, "--model-id", "m1"});
                const QJsonArray entries = inspect.answer["entries"].toArray();
                ASSERT_EQ(entries.size(), 1) << inspect.standardOutput.toStdString();
                EXPECT_EQ(entries.first().toObject()["entryPath"].toString(), kReadName);
                const HelperRun extract =
                    runHelper({"archive", "extract", "--path", kept, "--model-id", "m1", "--entry", kReadName});
                ASSERT_EQ(extract.exitCode, 0) << extract.standardOutput.toStdString();
                EXPECT_EQ(readFile(extract.answer["extractedPath"].toString()), stl);
            }

            // A refresh finds exactly what the import recorded, and nothing it must skip.
            const HelperRun scan = library.run("scan");
            EXPECT_EQ(scan.answer["addedCount"].toInt(), 0) << scan.standardOutput.toStdString();
            EXPECT_EQ(scan.answer["deletedCount"].toInt(), 0) << scan.standardOutput.toStdString();
            EXPECT_FALSE(scan.answer.contains("message")) << scan.standardOutput.toStdString();
            EXPECT_EQ(shown(library.models().keys()), shown(c.expectedModels));
        }
    }
}

TEST(ArchiveEntryNames, ANameThatCannotBeReadIsRefusedAndNothingIsWrittenUnderIt)
{
    const QByteArray good = stlText("good");
    const QByteArray bad = stlText("bad");
    struct Variant {
        const char* label;
        QString fileName;
        QByteArray bytes;
    };
    const QList<Variant> variants = {
        // Tar names carry no code page: bytes that are not UTF-8 say nothing of what they mean.
        {"Latin-1 bytes in a tar", "Set.tar", rawNameTar({{"Kit/pi\xE8" "ce.stl", bad}, {"Kit/good.stl", good}})},
        // A zip that says its name is UTF-8 when it is not.
        {"a zip flagged UTF-8 that is not", "Set.zip",
         rawNameZip({{"Kit/pi\x8A" "ce.stl", bad, true}, {"Kit/good.stl", good, false}})},
    };
    int round = 0;
    for (const Variant& variant : variants) {
        for (const QString mode : {"ExtractModelsFlat", "ExtractModelsPreservingFolders", "KeepArchiveAndIndexModels"}) {
            SCOPED_TRACE((QString(variant.label) + ", " + mode).toStdString());
            const TestLibrary library;
            QDir(library.root()).removeRecursively();
            QDir().mkpath(library.root());
            const QString archive = testTempFolder() + QString("/unreadable%1/").arg(round++) + variant.fileName;
            writeFile(archive, variant.bytes);

            const HelperRun run = importWithMode(library, archive, mode);
            ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
            const QStringList failed = strings(run.answer["failedImports"]);
            EXPECT_EQ(failed.size(), 1) << run.standardOutput.toStdString();
            const QString reason = failed.value(0);
            EXPECT_TRUE(reason.startsWith(variant.fileName + ": Archive entry has a name that is not valid UTF-8"))
                << reason.toStdString();
            // The readable model still comes in; the other leaves no trace.
            EXPECT_EQ(run.answer["importedCount"].toInt(), mode == QString("KeepArchiveAndIndexModels") ? 2 : 1)
                << run.standardOutput.toStdString();
            const QStringList onDisk = treeBelow(library.root());
            EXPECT_FALSE(holdsReplacement(onDisk)) << onDisk.join(", ").toStdString();
            EXPECT_FALSE(onDisk.join(",").contains("ce.stl")) << onDisk.join(", ").toStdString();
            EXPECT_FALSE(holdsReplacement(library.models().keys()));
            for (const StoredModel& model : library.models()) {
                EXPECT_NE(model.contentHash, QString::fromLatin1(QCryptographicHash::hash(bad, QCryptographicHash::Sha256).toHex()));
            }

            const HelperRun scan = library.run("scan");
            EXPECT_FALSE(scan.answer.contains("message")) << scan.standardOutput.toStdString();
            EXPECT_EQ(scan.answer["deletedCount"].toInt(), 0) << scan.standardOutput.toStdString();
        }
    }
}

namespace {

// Names as Windows in Japanese (code page 932) and in Chinese (code page
// 936) write them into a zip, without the UTF-8 flag.
struct ForeignName {
    QString text;
    QByteArray stored;
};

QList<ForeignName> shiftJisNames()
{
    return {
        {QString::fromUtf8("表.stl"), "\x95\x5C.stl"},
        {QString::fromUtf8("ソ.stl"), "\x83\x5C.stl"},
        {QString::fromUtf8("能.stl"), "\x94\x5C.stl"},
        {QString::fromUtf8("日本/模型.stl"), "\x93\xFA\x96\x7B/\x96\xCD\x8C\x5E.stl"},
        {QString::fromUtf8("テスト.stl"), "\x83\x65\x83\x58\x83\x67.stl"},
    };
}

QList<ForeignName> gbkNames()
{
    return {
        {QString::fromUtf8("乗.stl"), "\x81\x5C.stl"},
        {QString::fromUtf8("模型.stl"), "\xC4\xA3\xD0\xCD.stl"},
        {QString::fromUtf8("零件/底座.stl"), "\xC1\xE3\xBC\xFE/\xB5\xD7\xD7\xF9.stl"},
    };
}

// As Windows in Traditional Chinese writes them (code page 950): the second
// byte of "豹", "功" and "蓋" is 0x5C.
QList<ForeignName> big5Names()
{
    return {
        {QString::fromUtf8("蓋子.stl"), "\xBB\x5C\xA4\x6C.stl"},
        {QString::fromUtf8("豹.stl"), "\xB0\x5C.stl"},
        {QString::fromUtf8("支架.stl"), "\xA4\xE4\xAC\x5B.stl"},
        {QString::fromUtf8("成功.stl"), "\xA6\xA8\xA5\x5C.stl"},
    };
}

QList<ForeignName> big5FolderNames()
{
    return {
        {QString::fromUtf8("日本/蓋.stl"), "\xA4\xE9\xA5\xBB/\xBB\x5C.stl"},
        {QString::fromUtf8("功能測試.stl"), "\xA5\x5C\xAF\xE0\xB4\xFA\xB8\xD5.stl"},
    };
}

// As a Korean Windows writes them (code page 949). A name of KS X 1001's
// Hangul alone reads as everyday GB2312 hanzi too; "똠", beyond it, is one of
// GBK's rare extension characters.
QList<ForeignName> koreanNames()
{
    return {
        {QString::fromUtf8("모델/똠방.stl"), "\xB8\xF0\xB5\xA8/\x8C\x63\xB9\xE6.stl"},
        {QString::fromUtf8("받침대.stl"), "\xB9\xDE\xC4\xA7\xB4\xEB.stl"},
    };
}

// As a Spanish, French or German Windows writes them (code page 850).
QList<ForeignName> codePage850Names()
{
    return {
        {QString::fromUtf8("Ángulo.stl"), "\xB5ngulo.stl"},
        {QString::fromUtf8("pieza.stl"), "pieza.stl"},
    };
}

// As a Russian Windows writes them (code page 866).
QList<ForeignName> codePage866Names()
{
    return {
        {QString::fromUtf8("сердце.stl"), "\xE1\xA5\xE0\xA4\xE6\xA5.stl"},
        {QString::fromUtf8("Модели/кубик.stl"), "\x8C\xAE\xA4\xA5\xAB\xA8/\xAA\xE3\xA1\xA8\xAA.stl"},
    };
}

// A Russian zip in which some names happen to be valid UTF-8 too: "сад" is
// U+1824 there, "ток" U+2BAA and "ёлка" an unassigned code point.
QList<ForeignName> codePage866NamesValidAsUtf8()
{
    return {
        {QString::fromUtf8("кубик.stl"), "\xAA\xE3\xA1\xA8\xAA.stl"},
        {QString::fromUtf8("Детали/рог.stl"), "\x84\xA5\xE2\xA0\xAB\xA8/\xE0\xAE\xA3.stl"},
        {QString::fromUtf8("сад.stl"), "\xE1\xA0\xA4.stl"},
        {QString::fromUtf8("ток.stl"), "\xE2\xAE\xAA.stl"},
        {QString::fromUtf8("ёлка.stl"), "\xF1\xAB\xAA\xA0.stl"},
    };
}

// A Chinese zip with a name that reads as UTF-8 "é.stl" too.
QList<ForeignName> gbkNamesValidAsUtf8()
{
    return gbkNames() + QList<ForeignName>{{QString::fromUtf8("茅.stl"), "\xC3\xA9.stl"}};
}

// A kit from a Korean Windows (code page 949): KS X 1001 Hangul alone, whose
// bytes read as everyday GB2312 hanzi too.
QList<ForeignName> koreanKitNames()
{
    return {
        {QString::fromUtf8("키트/부품/상자.obj"), "\xC5\xB0\xC6\xAE/\xBA\xCE\xC7\xB0/\xBB\xF3\xC0\xDA.obj"},
        {QString::fromUtf8("키트/재료/색상.mtl"), "\xC5\xB0\xC6\xAE/\xC0\xE7\xB7\xE1/\xBB\xF6\xBB\xF3.mtl"},
        {QString::fromUtf8("키트/뚜껑.stl"), "\xC5\xB0\xC6\xAE/\xB6\xD1\xB2\xB1.stl"},
    };
}

QList<ForeignName> westernNames()
{
    return {
        {kReadName, kCodePageName},
        {QString::fromUtf8("Über.stl"), "\x9A" "ber.stl"},
        {QString::fromUtf8("Größe.stl"), "Gr\x94\xE1" "e.stl"},
        {QString::fromUtf8("Élève/Noël.stl"), "\x90l\x8A" "ve/No\x89l.stl"},
    };
}

QList<QByteArray> storedOf(const QList<ForeignName>& names)
{
    QList<QByteArray> stored;
    for (const ForeignName& name : names) {
        stored.append(name.stored);
    }
    return stored;
}

} // namespace

TEST(ArchiveEntryNames, AZipsNamesAreReadInTheCodePageTheyAreWrittenIn)
{
    using brimwell::helper::ZipNameCodePage;
    struct Case {
        const char* label;
        QList<QByteArray> stored;
        ZipNameCodePage expected;
    };
    const QList<Case> cases = {
        {"Japanese Windows", storedOf(shiftJisNames()), ZipNameCodePage::shiftJis},
        {"Japanese, one name", {"\x95\x5C.stl"}, ZipNameCodePage::shiftJis},
        {"Japanese katakana that read as accented letters in 437", {"\x83\x65\x83\x58\x83\x67.stl"}, ZipNameCodePage::shiftJis},
        {"Japanese beside a Latin word", {"iPhone\x83\x50\x81\x5B\x83\x58.stl"}, ZipNameCodePage::shiftJis},
        {"Chinese Windows", storedOf(gbkNames()), ZipNameCodePage::gbk},
        {"Chinese beside a Latin word", {"\xC1\xE3\xBC\xFEv2.stl"}, ZipNameCodePage::gbk},
        {"Chinese, a character whose Shift_JIS reading is a dash", {"\x81\x5C.stl"}, ZipNameCodePage::gbk},
        {"Chinese everyday characters, half-width kana in Shift_JIS", {"\xC4\xA3\xD0\xCD.stl"}, ZipNameCodePage::gbk},
        {"Western Windows", storedOf(westernNames()), ZipNameCodePage::codePage437},
        {"Western, an accent at the end of a word", {"Caf\x82.stl"}, ZipNameCodePage::codePage437},
        {"Western, a sign", {"\xAB scale.stl"}, ZipNameCodePage::codePage437},
        {"nothing that is not UTF-8", {}, ZipNameCodePage::codePage437},
        {"Traditional Chinese Windows", storedOf(big5Names()), ZipNameCodePage::big5},
        {"Traditional Chinese, a folder", storedOf(big5FolderNames()), ZipNameCodePage::big5},
        {"Traditional Chinese, one name", {"\xB0\x5C.stl"}, ZipNameCodePage::big5},
        {"Spanish Windows", storedOf(codePage850Names()), ZipNameCodePage::codePage850},
        {"Spanish, one name", {"\xB5ngulo.stl"}, ZipNameCodePage::codePage850},
        {"Russian Windows", storedOf(codePage866Names()), ZipNameCodePage::codePage866},
        {"Russian, one name", {"\xE1\xA5\xE0\xA4\xE6\xA5.stl"}, ZipNameCodePage::codePage866},
        {"Korean Windows", storedOf(koreanNames()), ZipNameCodePage::korean},
        // Each accented letter reads with the letter after it as a frequent Big5 character.
        {"Western, accented letters each before a letter", {"\xA5o\xA4o.stl"}, ZipNameCodePage::codePage437},
        {"Russian, letters that are accented Latin ones in 437", {"\xA2\xA0\xA7\xA0.stl"}, ZipNameCodePage::codePage866},
        // Whether the names are UTF-8 is decided for the archive: one that is
        // not puts them all in a code page, those valid by accident too.
        {"Russian, some names valid UTF-8 by accident", storedOf(codePage866NamesValidAsUtf8()), ZipNameCodePage::codePage866},
        {"Chinese, a name valid UTF-8 by accident", storedOf(gbkNamesValidAsUtf8()), ZipNameCodePage::gbk},
        {"every name UTF-8", {"Pi\xC3\xA8" "ces/pi\xC3\xA8" "ce.stl", "\xE1\xA0\xA4.stl"}, ZipNameCodePage::utf8},
        // Hangul common in Korean against rare hanzi: the bytes cannot tell them apart.
        {"Korean kit", storedOf(koreanKitNames()), ZipNameCodePage::korean},
        {"Korean, one name of common syllables", {"\xBA\xF1\xC7\xE0\xB1\xE2.stl"}, ZipNameCodePage::korean},
        {"Chinese everyday hanzi that are common Hangul's bytes too", {"\xB2\xE8\xB1\xAD.stl"}, ZipNameCodePage::gbk},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(static_cast<int>(brimwell::helper::zipNameCodePage(c.stored)), static_cast<int>(c.expected)) << c.label;
    }

    // Each name read in its code page; in code page 437 a "\" that is the
    // second byte of a double-byte character splits no folder.
    using brimwell::helper::archiveEntryName;
    EXPECT_EQ(archiveEntryName("\x95\x5C.stl", nullptr, true).toStdString(), QString::fromUtf8("ò＼.stl").toStdString());
    EXPECT_EQ(archiveEntryName("Kit\\\x95\x5C.stl", nullptr, true).toStdString(),
              QString::fromUtf8("Kit\\ò＼.stl").toStdString());
    struct Reading {
        QList<ForeignName> names;
        ZipNameCodePage codePage;
    };
    for (const Reading& reading : {Reading{shiftJisNames(), ZipNameCodePage::shiftJis},
                                   Reading{gbkNames(), ZipNameCodePage::gbk},
                                   Reading{big5Names() + big5FolderNames(), ZipNameCodePage::big5},
                                   Reading{koreanNames(), ZipNameCodePage::korean},
                                   Reading{koreanKitNames(), ZipNameCodePage::korean},
                                   Reading{codePage866NamesValidAsUtf8(), ZipNameCodePage::codePage866},
                                   Reading{gbkNamesValidAsUtf8(), ZipNameCodePage::gbk},
                                   Reading{codePage850Names(), ZipNameCodePage::codePage850},
                                   Reading{codePage866Names(), ZipNameCodePage::codePage866}}) {
        for (const ForeignName& name : reading.names) {
            EXPECT_EQ(archiveEntryName(name.stored.constData(), nullptr, true, reading.codePage).toStdString(),
                      name.text.toStdString());
        }
    }

    // Whichever code page reads it, a "\" after a byte above ASCII splits no
    // folder and a name never climbs: only the bytes "/" and a "\" standing
    // alone are separators.
    const QList<QByteArray> withSecondBytes = {"\xBB\x5C\xA4\x6C.stl", "\xB0\x5C.stl", "\x95\x5C\x5Cup.stl",
                                               "Kit/\xA5\x5C\xAF\xE0.stl", "\x81\x5C/\x83\x5C.stl", "\xB5ngulo.stl"};
    for (const ZipNameCodePage codePage :
         {ZipNameCodePage::codePage437, ZipNameCodePage::codePage850, ZipNameCodePage::codePage866, ZipNameCodePage::shiftJis,
          ZipNameCodePage::gbk, ZipNameCodePage::big5, ZipNameCodePage::korean}) {
        for (const QByteArray& stored : withSecondBytes) {
            SCOPED_TRACE(QString("code page %1, %2").arg(static_cast<int>(codePage)).arg(QString::fromLatin1(stored.toHex())).toStdString());
            const QString read = archiveEntryName(stored.constData(), nullptr, true, codePage);
            QByteArray separators;
            for (qsizetype i = 0; i < stored.size(); ++i) {
                if (stored[i] == '/' || (stored[i] == '\\' && (i == 0 || static_cast<quint8>(stored[i - 1]) < 0x80))) {
                    separators += stored[i];
                }
            }
            QByteArray readSeparators;
            for (const QChar c : read) {
                if (c == QLatin1Char('/') || c == QLatin1Char('\\')) {
                    readSeparators += c.toLatin1();
                }
            }
            EXPECT_EQ(readSeparators, separators) << read.toStdString();
            EXPECT_FALSE(read.contains(QChar::ReplacementCharacter)) << read.toStdString();
            for (const QString& part : read.split(QRegularExpression(R"([/\\])"))) {
                EXPECT_NE(part, "..") << read.toStdString();
            }
        }
    }
    // In a single-byte code page every ASCII letter stays itself.
    EXPECT_EQ(archiveEntryName("\xB5ngulo.stl", nullptr, true, ZipNameCodePage::codePage437).toStdString(),
              QString::fromUtf8("╡ngulo.stl").toStdString());
}

TEST(ArchiveEntryNames, NoAsciiCharacterOfANameIsSwallowedWhateverItsCodePage)
{
    // Names from single-byte code pages this program does not read: they
    // may come in with wrong letters, but each ASCII character stays itself,
    // never taken into a double-byte character with the byte before it.
    using brimwell::helper::archiveEntryName;
    using brimwell::helper::zipNameCodePage;
    struct Case {
        const char* label;
        QList<QByteArray> stored;
        QString expected; // the first name read, where a code page read here spells it right
    };
    const QList<Case> cases = {
        {"Windows ANSI (1252), a capital before its word", {"\xC1ngulo.stl"}, {}},
        {"1252, Ü", {"\xDC" "berzug.stl"}, {}},
        {"1252, É", {"\xC9lan.stl"}, {}},
        {"1252, a kit", {"\xC1ngulo.stl", "\xDC" "berzug.stl", "\xC9lan.stl", "Se\xF1or.stl"}, {}},
        {"Central European (852)", {"\xE6roub.stl"}, {}},
        {"Baltic (775)", {"\xBE" "aldytuvas.stl"}, {}},
        {"code page 850, a capital before an underscore", {"\x90_1.stl"}, QString::fromUtf8("É_1.stl")},
        {"Greek (737)", {"\x89\xE7\x99\xA6\xAA_v2.stl", "\x82\xA8\x98\xA4\xE1\x9D\xA0_v2.stl", "\x92\xA8\xA6\xAE\xE6\xAA_a.stl"}, {}},
        {"Turkish (857)", {"Di\x9Fli_2.stl", "\x80" "ark\x8D_b.stl"}, {}},
        {"Hebrew (862)", {"\x8E\x85\x83\x8C_a.stl", "\x82\x8C\x82\x8C_\x99\x89\x90\x89\x89\x8D_v2.stl"}, {}},
        {"Greek Windows (1253)", {"\xC3\xF1\xE1\xED\xDC\xE6\xE9_v2.stl"}, {}},
    };
    const auto asciiOf = [](const QString& text) {
        QString ascii;
        for (const QChar c : text) {
            if (c.unicode() < 0x80) {
                ascii += c;
            }
        }
        return ascii;
    };
    for (const Case& c : cases) {
        const auto codePage = zipNameCodePage(c.stored);
        for (const QByteArray& stored : c.stored) {
            const QString read = archiveEntryName(stored.constData(), nullptr, true, codePage);
            EXPECT_EQ(asciiOf(read).toStdString(), asciiOf(QString::fromLatin1(stored)).toStdString())
                << c.label << ": " << read.toStdString();
            EXPECT_FALSE(read.contains(QChar::ReplacementCharacter)) << c.label;
        }
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(archiveEntryName(c.stored.first().constData(), nullptr, true, codePage).toStdString(), c.expected.toStdString())
                << c.label;
        }
    }
}

TEST(ArchiveEntryNames, AJapaneseOrChineseZipComesInWholeWithItsNamesInEveryMode)
{
    struct Variant {
        const char* label;
        QList<ForeignName> names;
        QStringList flagged = {}; // names written in UTF-8 with the flag beside them
    };
    const QList<Variant> variants = {
        {"Shift_JIS", shiftJisNames()},
        {"GBK", gbkNames()},
        {"code page 437", westernNames()},
        {"Big5", big5Names()},
        {"Big5 with a folder", big5FolderNames()},
        {"code page 850", codePage850Names()},
        {"code page 866", codePage866Names()},
        {"Korean", koreanNames()},
        {"code page 866, names valid UTF-8 by accident", codePage866NamesValidAsUtf8(),
         {QString::fromUtf8("ёж.stl"), QString::fromUtf8("Детали/über.stl")}},
        {"GBK, a name valid UTF-8 by accident", gbkNamesValidAsUtf8()},
    };
    const QStringList modes = {"ExtractModelsFlat", "ExtractModelsToArchiveFolder", "ExtractModelsPreservingFolders",
                               "KeepArchiveAndIndexModels", "ImportArchiveAsSingleModel"};
    int round = 0;
    for (const Variant& variant : variants) {
        QList<ForeignName> names = variant.names;
        for (const QString& flagged : variant.flagged) {
            names.append({flagged, flagged.toUtf8()});
        }
        QList<RawZipEntry> entries;
        QHash<QString, QByteArray> contents; // by the name read
        for (const ForeignName& name : names) {
            const QByteArray stl = stlText(name.text.toUtf8().toHex()); // each its own content
            entries.append({name.stored, stl, variant.flagged.contains(name.text)});
            contents.insert(name.text, stl);
        }
        for (const QString& mode : modes) {
            SCOPED_TRACE((QString(variant.label) + ", " + mode).toStdString());
            const TestLibrary library;
            QDir(library.root()).removeRecursively();
            QDir().mkpath(library.root());
            const QString archive = testTempFolder() + QString("/foreign%1/Set.zip").arg(round++);
            writeFile(archive, rawNameZip(entries));

            QHash<QString, QByteArray> placed; // what each model file extracted holds
            QStringList expected;
            for (const ForeignName& name : names) {
                const QString last = name.text.section('/', -1);
                QString model;
                if (mode == "ExtractModelsFlat") {
                    model = "Dest/" + last;
                } else if (mode == "ExtractModelsToArchiveFolder") {
                    model = "Dest/Set/" + last;
                } else if (mode == "ExtractModelsPreservingFolders") {
                    model = "Dest/" + name.text;
                } else if (mode == "KeepArchiveAndIndexModels") {
                    expected.append("Dest/Set.zip::" + name.text);
                }
                if (!model.isEmpty()) {
                    expected.append(model);
                    placed.insert(model, contents.value(name.text));
                }
            }
            if (mode == "KeepArchiveAndIndexModels" || mode == "ImportArchiveAsSingleModel") {
                expected.append("Dest/Set.zip");
            }
            expected.sort();

            const HelperRun run = importWithMode(library, archive, mode);
            ASSERT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
            EXPECT_EQ(run.answer["failedCount"].toInt(), 0) << run.standardOutput.toStdString();
            EXPECT_EQ(run.answer["importedCount"].toInt(), expected.size()) << run.standardOutput.toStdString();
            EXPECT_EQ(shown(library.models().keys()), shown(expected));
            for (const QString& model : expected) {
                const QString file = model.section("::", 0, 0);
                EXPECT_TRUE(QFile::exists(library.path(file))) << file.toStdString();
            }
            for (auto it = placed.cbegin(); it != placed.cend(); ++it) {
                EXPECT_EQ(readFile(library.path(it.key())), it.value()) << it.key().toStdString();
            }

            // The kept archive lists every entry by its name, and opens each by it.
            if (mode == "KeepArchiveAndIndexModels") {
                const QString kept = library.path("Dest/Set.zip");
                const HelperRun inspect = runHelper({"archive", "inspect", "--path", kept, "--model-id", "m1"});
                QStringList listed;
                for (const QJsonValue& entry : inspect.answer["entries"].toArray()) {
                    listed.append(entry.toObject()["entryPath"].toString());
                }
                listed.sort();
                QStringList names = contents.keys();
                names.sort();
                EXPECT_EQ(shown(listed), shown(names)) << inspect.standardOutput.toStdString();
                for (const QString& name : names) {
                    const HelperRun extract = runHelper({"archive", "extract", "--path", kept, "--model-id", "m1", "--entry", name});
                    ASSERT_EQ(extract.exitCode, 0) << extract.standardOutput.toStdString();
                    EXPECT_EQ(readFile(extract.answer["extractedPath"].toString()), contents.value(name)) << name.toStdString();
                }
            }

            // A refresh finds exactly what the import recorded.
            const HelperRun scan = library.run("scan");
            EXPECT_EQ(scan.answer["addedCount"].toInt(), 0) << scan.standardOutput.toStdString();
            EXPECT_EQ(scan.answer["deletedCount"].toInt(), 0) << scan.standardOutput.toStdString();
            EXPECT_EQ(shown(library.models().keys()), shown(expected));
        }
    }
}

TEST(ArchiveEntryNames, AnArchiveKeptByAnEarlierProgramOpensByTheNamesItGivesAfterAnUpgrade)
{
    // What an earlier program listed each entry as: the bytes read as UTF-8
    // (what they lost shown as U+FFFD), every name that is not UTF-8 read in
    // code page 437 whatever the archive's code page, or read in Shift_JIS;
    // either way each "\" a separator. An entry whose name was cut down so
    // to no model's name was not listed at all.
    enum class EarlierRule { utf8WithReplacement, codePage437, shiftJis };
    struct Case {
        const char* label;
        QList<ForeignName> names;
        EarlierRule rule;
        int unlisted; // how many entries the earlier program could not list
    };
    const QList<Case> cases = {
        {"a Japanese zip cut down at its second bytes", shiftJisNames(), EarlierRule::codePage437, 3},
        {"a Chinese zip cut down at its second bytes", gbkNames(), EarlierRule::codePage437, 1},
        {"a Traditional Chinese zip read as Japanese", big5Names(), EarlierRule::shiftJis, 2},
        {"a Western zip listed with replacement characters", westernNames(), EarlierRule::utf8WithReplacement, 0},
        {"a Japanese zip listed in code page 437",
         {shiftJisNames().at(3), shiftJisNames().at(4)}, EarlierRule::codePage437, 0},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const TestLibrary library;
        QDir(library.root()).removeRecursively();
        QDir().mkpath(library.root());
        QList<RawZipEntry> entries;
        for (const ForeignName& name : c.names) {
            entries.append({name.stored, stlText(name.text.toUtf8().toHex()), false});
        }
        const QString archive = testTempFolder() + QString("/upgrade%1/Set.zip").arg(round++);
        writeFile(archive, rawNameZip(entries));
        const HelperRun imported = importWithMode(library, archive, "KeepArchiveAndIndexModels");
        ASSERT_EQ(imported.answer["importedCount"].toInt(), c.names.size() + 1) << imported.standardOutput.toStdString();

        // The library as the earlier program left it: its entries under the
        // names it read, with what the user gave them since, those it could
        // not list missing, and no rule.
        QStringList earlierPaths;
        QHash<QString, QString> ids; // by today's entry name, of the entries it listed
        int unlisted = 0;
        {
            brimwell::SqliteDatabase db = brimwell::SqliteDatabase::openReadWrite(library.path(".brimwell/brimwell.db"), false);
            const auto dropRules = qScopeGuard([&db] { db.exec("DROP TABLE IF EXISTS ArchiveEntryNameRules;"); });
            for (qsizetype i = 0; i < c.names.size(); ++i) {
                const ForeignName& name = c.names.at(i);
                QString read;
                if (c.rule == EarlierRule::utf8WithReplacement) {
                    read = QString::fromUtf8(name.stored);
                } else if (c.rule == EarlierRule::codePage437) {
                    read = brimwell::helper::fromCodePage437(name.stored);
                } else {
                    QStringDecoder shiftJis("windows-31j", QStringDecoder::Flag::Stateless);
                    read = shiftJis.decode(name.stored);
                }
                ASSERT_NE(read, name.text);
                const QString earlier = read.split(QRegularExpression(R"([/\\])"), Qt::SkipEmptyParts).join('/');
                const QString fileName = earlier.section('/', -1);
                const StoredModel model = library.requireModel("Dest/Set.zip::" + name.text);
                if (!brimwell::helper::isModelFileName(fileName) || fileName.startsWith('.')) {
                    brimwell::SqliteStatement remove = db.prepare("DELETE FROM Models WHERE Id = ?1;");
                    remove.bind(1, model.id).run();
                    ++unlisted;
                    continue;
                }
                ids.insert(name.text, model.id);
                brimwell::SqliteStatement update = db.prepare(
                    "UPDATE Models SET RelativePath = ?1, ArchiveEntryPath = ?2, FileName = ?3, Title = ?4, Tags = ?5, "
                    "PrintedStatus = 1 WHERE Id = ?6;");
                // The first keeps a title the user gave; the others the one made from their name.
                const QString title = i == 0 ? QString("My part") : brimwell::helper::titleOfName(fileName);
                update.bind(1, "Dest/Set.zip::" + earlier).bind(2, earlier).bind(3, fileName).bind(4, title);
                update.bind(5, "tag" + QString::number(i)).bind(6, model.id).run();
                earlierPaths.append("Dest/Set.zip::" + earlier);
            }
        }
        ASSERT_EQ(unlisted, c.unlisted) << shown(library.models().keys());
        const QString kept = library.path("Dest/Set.zip");
        const QString firstEarlier = earlierPaths.first().section("::", 1);
        const HelperRun before = runHelper({"archive", "extract", "--path", kept, "--model-id", "m1", "--entry", firstEarlier});
        ASSERT_NE(before.exitCode, 0) << "an earlier name no longer opens: " << before.standardOutput.toStdString();

        // The next scan lists them again by the names the archive gives,
        // each listed one keeping its model, and lists those that were
        // missing; they open by those names.
        const HelperRun scan = library.run("scan");
        ASSERT_EQ(scan.exitCode, 0) << scan.standardOutput.toStdString() << scan.standardError.toStdString();
        EXPECT_EQ(scan.answer["deletedCount"].toInt(), 0) << scan.standardOutput.toStdString();
        const auto expectListed = [&] {
            for (qsizetype i = 0; i < c.names.size(); ++i) {
                const ForeignName& name = c.names.at(i);
                const std::optional<StoredModel> model = library.model("Dest/Set.zip::" + name.text);
                ASSERT_TRUE(model.has_value()) << name.text.toStdString() << " in " << shown(library.models().keys());
                EXPECT_EQ(model->archiveEntryPath, name.text);
                EXPECT_EQ(model->fileName, name.text.section('/', -1));
                if (ids.contains(name.text)) {
                    EXPECT_EQ(model->id, ids.value(name.text)) << name.text.toStdString();
                    EXPECT_EQ(model->title, i == 0 ? QString("My part") : brimwell::helper::titleOfName(model->fileName));
                    EXPECT_EQ(model->tags, "tag" + QString::number(i));
                    EXPECT_EQ(model->printedStatus, 1);
                } else {
                    EXPECT_EQ(model->title, brimwell::helper::titleOfName(model->fileName));
                    EXPECT_EQ(model->contentHash,
                              QString::fromLatin1(QCryptographicHash::hash(entries.at(i).data, QCryptographicHash::Sha256).toHex()));
                    EXPECT_TRUE(model->hasThumbnail) << name.text.toStdString();
                }
                const HelperRun extract = runHelper({"archive", "extract", "--path", kept, "--model-id", model->id, "--entry", name.text});
                ASSERT_EQ(extract.exitCode, 0) << extract.standardOutput.toStdString();
                EXPECT_EQ(readFile(extract.answer["extractedPath"].toString()), entries.at(i).data);
            }
            EXPECT_EQ(library.models().size(), c.names.size() + 1) << shown(library.models().keys());
        };
        expectListed();
        EXPECT_EQ(scan.answer["addedCount"].toInt(), c.unlisted) << scan.standardOutput.toStdString() << scan.standardError.toStdString();

        // Listed once: a later scan leaves them as they are, and so does a
        // review that keeps the archive packed.
        const QMap<QString, StoredModel> listed = library.models();
        ASSERT_EQ(library.run("scan").exitCode, 0);
        EXPECT_EQ(shown(library.models().keys()), shown(listed.keys()));
        const HelperRun review = library.run("archive-review", {"--id", library.requireModel("Dest/Set.zip").id, "--archive-mode",
                                                                 "KeepArchiveAndIndexModels", "--archive-folder-handling", "CurrentFolder"});
        ASSERT_EQ(review.exitCode, 0) << review.standardOutput.toStdString();
        for (const StoredModel& model : listed) {
            const std::optional<StoredModel> now = library.model(model.relativePath);
            ASSERT_TRUE(now.has_value()) << model.relativePath.toStdString();
            EXPECT_EQ(now->id, model.id) << model.relativePath.toStdString();
            EXPECT_EQ(now->tags, model.tags) << model.relativePath.toStdString();
        }
        expectListed();
    }
}

namespace {

// The name under which the program that kept no rule of reading names
// listed an entry: its bytes read as UTF-8 (what they lost shown as U+FFFD),
// each "/" and "\" a separator.
QString listedByUtf8Reading(const QByteArray& stored)
{
    return QString::fromUtf8(stored).split(QRegularExpression(R"([/\\])"), Qt::SkipEmptyParts).join('/');
}

// Turns the rows that today's import of `names` into Dest/Set.zip made into
// what that program left: the entries named in `unlisted` without a row, the
// others under its names, each with a title, tags and a printed mark the user
// gave, and no rule kept. Gives the ids of the rows by today's name.
QHash<QString, QString> leaveAsListedByUtf8Reading(const TestLibrary& library, const QList<ForeignName>& names,
                                                   const QStringList& unlisted = {})
{
    QHash<QString, QString> ids;
    brimwell::SqliteDatabase db = brimwell::SqliteDatabase::openReadWrite(library.path(".brimwell/brimwell.db"), false);
    for (const ForeignName& name : names) {
        const StoredModel model = library.requireModel("Dest/Set.zip::" + name.text);
        if (unlisted.contains(name.text)) {
            brimwell::SqliteStatement remove = db.prepare("DELETE FROM Models WHERE Id = ?1;");
            remove.bind(1, model.id).run();
            continue;
        }
        const QString earlier = listedByUtf8Reading(name.stored);
        brimwell::SqliteStatement update = db.prepare(
            "UPDATE Models SET RelativePath = ?1, ArchiveEntryPath = ?2, FileName = ?3, Title = ?4, Tags = ?5, "
            "PrintedStatus = 1 WHERE Id = ?6;");
        update.bind(1, "Dest/Set.zip::" + earlier).bind(2, earlier).bind(3, earlier.section('/', -1));
        update.bind(4, "Mine: " + name.text).bind(5, "tag:" + name.text).bind(6, model.id).run();
        ids.insert(name.text, model.id);
    }
    db.exec("DROP TABLE IF EXISTS ArchiveEntryNameRules;");
    return ids;
}

// Each of `names` listed once in Dest/Set.zip by today's name and opening
// with its bytes; those of `ids` still the user's models.
void expectListedAsToday(const TestLibrary& library, const QList<ForeignName>& names, const QList<RawZipEntry>& entries,
                         const QHash<QString, QString>& ids)
{
    QStringList expected = {"Dest/Set.zip"};
    for (const ForeignName& name : names) {
        expected.append("Dest/Set.zip::" + name.text);
    }
    expected.sort();
    EXPECT_EQ(shown(library.models().keys()), shown(expected));
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString& text = names.at(i).text;
        const std::optional<StoredModel> model = library.model("Dest/Set.zip::" + text);
        if (!model) {
            continue; // shown above
        }
        if (ids.contains(text)) {
            EXPECT_EQ(model->id, ids.value(text)) << text.toStdString();
            EXPECT_EQ(model->title, "Mine: " + text);
            EXPECT_EQ(model->tags, "tag:" + text);
            EXPECT_EQ(model->printedStatus, 1) << text.toStdString();
        }
        const HelperRun extract =
            runHelper({"archive", "extract", "--path", library.path("Dest/Set.zip"), "--model-id", model->id, "--entry", text});
        ASSERT_EQ(extract.exitCode, 0) << text.toStdString() << ": " << extract.standardOutput.toStdString();
        EXPECT_EQ(readFile(extract.answer["extractedPath"].toString()), entries.at(i).data) << text.toStdString();
    }
}

} // namespace

TEST(ArchiveEntryNames, ARelistingCutShortIsTakenUpByTheNextScan)
{
    // Names whose second byte is "\", which that program could not list,
    // beside one it listed under a garbled name.
    QList<ForeignName> names = {shiftJisNames().at(4)};
    QStringList unlisted;
    for (int i = 1; i <= 8; ++i) {
        const QString number = QString::number(i).rightJustified(2, '0');
        names.append({"p" + number + QString::fromUtf8("表.stl"), "p" + number.toLatin1() + "\x95\x5C.stl"});
        unlisted.append(names.last().text);
    }
    QList<RawZipEntry> entries;
    for (const ForeignName& name : names) {
        entries.append({name.stored, stlText(name.text.toUtf8().toHex()), false});
    }
    // Cut at the first entry it lists, one on the way, and the last; or
    // (0) cut by the build that gave the rows its rule before it listed
    // what was missing, after three of them.
    for (const int cutAt : {1, 4, 8, 0}) {
        SCOPED_TRACE(cutAt);
        const TestLibrary library;
        QDir(library.root()).removeRecursively();
        QDir().mkpath(library.root());
        const QString archive = testTempFolder() + QString("/relist-cut%1/Set.zip").arg(cutAt);
        writeFile(archive, rawNameZip(entries));
        const HelperRun imported = importWithMode(library, archive, "KeepArchiveAndIndexModels");
        ASSERT_EQ(imported.answer["importedCount"].toInt(), names.size() + 1) << imported.standardOutput.toStdString();
        if (cutAt == 0) {
            // テスト.stl under the name that build gave it, with the user's
            // title; p04 to p08 never listed; every row under its rule.
            const QString kept = "Dest/Set.zip::" + names.first().text;
            const QHash<QString, QString> ids = {{names.first().text, library.requireModel(kept).id}};
            brimwell::SqliteDatabase db = brimwell::SqliteDatabase::openReadWrite(library.path(".brimwell/brimwell.db"), false);
            brimwell::SqliteStatement user = db.prepare("UPDATE Models SET Title = ?1, Tags = ?2, PrintedStatus = 1 WHERE Id = ?3;");
            user.bind(1, "Mine: " + names.first().text).bind(2, "tag:" + names.first().text).bind(3, ids.value(names.first().text)).run();
            for (const QString& name : unlisted.mid(3)) {
                brimwell::SqliteStatement remove = db.prepare("DELETE FROM Models WHERE RelativePath = ?1;");
                remove.bind(1, "Dest/Set.zip::" + name).run();
            }
            // 2: the rule that build kept.
            db.exec("UPDATE ArchiveEntryNameRules SET RuleVersion = 2;");
            ASSERT_EQ(library.models().size(), 5);
            const HelperRun scan = library.run("scan");
            ASSERT_EQ(scan.exitCode, 0) << scan.standardOutput.toStdString() << scan.standardError.toStdString();
            expectListedAsToday(library, names, entries, ids);
            continue;
        }
        const QHash<QString, QString> ids = leaveAsListedByUtf8Reading(library, names, unlisted);

        {
            // The program dies as it draws the picture of that entry.
            qputenv("BRIMWELL_HELPER_FAULT_ON_READ", "kill:" + names.at(cutAt).text.toUtf8());
            const auto unset = qScopeGuard([] { qunsetenv("BRIMWELL_HELPER_FAULT_ON_READ"); });
            const HelperRun cut = library.run("scan");
            ASSERT_EQ(cut.exitCode, -1) << "not cut: " << cut.standardOutput.toStdString();
        }
        ASSERT_LT(library.models().size(), names.size() + 1);

        const HelperRun scan = library.run("scan");
        ASSERT_EQ(scan.exitCode, 0) << scan.standardOutput.toStdString() << scan.standardError.toStdString();
        EXPECT_EQ(scan.answer["deletedCount"].toInt(), 0) << scan.standardOutput.toStdString();
        expectListedAsToday(library, names, entries, ids);
    }
}

TEST(ArchiveEntryNames, EntriesOfOneContentKeepTheirModelsByTheNamesAnEarlierProgramGaveThem)
{
    // Two entries of each archive hold the same bytes: their content cannot
    // tell which row stood for which, the names that program read can.
    struct Case {
        const char* label;
        QList<ForeignName> names;
        std::pair<int, int> alike;
    };
    const Case cases[] = {
        {"Japanese, one cut down at its second byte",
         {shiftJisNames().at(0), shiftJisNames().at(3), shiftJisNames().at(4)}, {0, 2}},
        {"Traditional Chinese, one cut down at its second byte", big5Names(), {1, 2}},
        {"Chinese, both garbled", gbkNames(), {1, 2}},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QList<RawZipEntry> entries;
        for (qsizetype i = 0; i < c.names.size(); ++i) {
            const bool alike = i == c.alike.first || i == c.alike.second;
            entries.append({c.names.at(i).stored, stlText(alike ? QString("alike") : c.names.at(i).text.toUtf8().toHex()), false});
        }
        const TestLibrary library;
        QDir(library.root()).removeRecursively();
        QDir().mkpath(library.root());
        const QString archive = testTempFolder() + QString("/relist-alike%1/Set.zip").arg(round++);
        writeFile(archive, rawNameZip(entries));
        const HelperRun imported = importWithMode(library, archive, "KeepArchiveAndIndexModels");
        ASSERT_EQ(imported.answer["importedCount"].toInt(), c.names.size() + 1) << imported.standardOutput.toStdString();
        const QHash<QString, QString> ids = leaveAsListedByUtf8Reading(library, c.names);

        const HelperRun scan = library.run("scan");
        ASSERT_EQ(scan.exitCode, 0) << scan.standardOutput.toStdString() << scan.standardError.toStdString();
        EXPECT_EQ(scan.answer["addedCount"].toInt(), 0) << scan.standardOutput.toStdString();
        expectListedAsToday(library, c.names, entries, ids);
    }
}

TEST(ArchiveEntryNames, TwoEntriesThatNowReadAlikeBothKeepOpeningUnderNamesToldApart)
{
    // "über.stl" with the UTF-8 flag, and in code page 437 without it: that
    // program listed the second as "�ber.stl". Today both read "über.stl";
    // the one read from the code page is told apart, whichever comes first.
    const ForeignName flagged = {QString::fromUtf8("über.stl"), "\xC3\xBC" "ber.stl"};
    const ForeignName codePage = {QString::fromUtf8("über (2).stl"), "\x81" "ber.stl"};
    const QList<QList<ForeignName>> orders = {{flagged, codePage}, {codePage, flagged}};
    int round = 0;
    for (const QList<ForeignName>& names : orders) {
        SCOPED_TRACE(round);
        QList<RawZipEntry> entries;
        for (const ForeignName& name : names) {
            entries.append({name.stored, stlText(name.text.toUtf8().toHex()), name.stored == flagged.stored});
        }
        const TestLibrary library;
        QDir(library.root()).removeRecursively();
        QDir().mkpath(library.root());
        const QString archive = testTempFolder() + QString("/relist-told-apart%1/Set.zip").arg(round++);
        writeFile(archive, rawNameZip(entries));
        const HelperRun imported = importWithMode(library, archive, "KeepArchiveAndIndexModels");
        ASSERT_EQ(imported.answer["importedCount"].toInt(), names.size() + 1) << imported.standardOutput.toStdString();
        const QHash<QString, QString> ids = leaveAsListedByUtf8Reading(library, names);
        ASSERT_TRUE(library.model("Dest/Set.zip::" + QString::fromUtf8("\xEF\xBF\xBD" "ber.stl")).has_value());

        const HelperRun scan = library.run("scan");
        ASSERT_EQ(scan.exitCode, 0) << scan.standardOutput.toStdString() << scan.standardError.toStdString();
        EXPECT_EQ(scan.answer["addedCount"].toInt(), 0) << scan.standardOutput.toStdString();
        expectListedAsToday(library, names, entries, ids);
    }
}

TEST(ArchiveEntryNames, AKoreanKitComesInAsTheSameKitWithLatinNamesWouldInEveryMode)
{
    // The model names its material by the name a Korean tool gave it; read
    // as Chinese, the archive would hold no such file. Read as Korean, the kit
    // comes in as it would with Latin names, whatever the mode.
    const QList<std::pair<QString, QString>> latin = {{"키트", "kit"}, {"부품", "parts"}, {"상자", "box"},
                                                      {"재료", "mat"}, {"색상", "color"}, {"뚜껑", "lid"}};
    const auto inLatin = [&latin](QString text) {
        for (const auto& [korean, word] : latin) {
            text.replace(korean, word);
        }
        return text;
    };
    const auto objNaming = [](const QString& material) {
        return ("mtllib ../" + material + "\nusemtl red\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n").toUtf8();
    };
    const QByteArray mtl = "newmtl red\nKd 1 0 0\n";
    const QList<ForeignName> names = koreanKitNames();
    const QString material = names.at(1).text.section('/', 1);
    const QList<RawZipEntry> korean = {
        {names.at(0).stored, objNaming(material)}, {names.at(1).stored, mtl}, {names.at(2).stored, stlText("lid")}};
    const QList<RawZipEntry> plain = {{inLatin(names.at(0).text).toUtf8(), objNaming(inLatin(material))},
                                      {inLatin(names.at(1).text).toUtf8(), mtl},
                                      {inLatin(names.at(2).text).toUtf8(), stlText("lid")}};
    struct Outcome {
        QStringList refused, models, onDisk;
    };
    int round = 0;
    const auto imported = [&round](const QList<RawZipEntry>& entries, const QString& mode) {
        const TestLibrary library;
        QDir(library.root()).removeRecursively();
        QDir().mkpath(library.root());
        const QString archive = testTempFolder() + QString("/korean%1/Set.zip").arg(round++);
        writeFile(archive, rawNameZip(entries));
        const HelperRun run = importWithMode(library, archive, mode);
        EXPECT_EQ(run.exitCode, 0) << run.standardOutput.toStdString();
        return Outcome{strings(run.answer["failedImports"]), library.models().keys(), treeBelow(library.root())};
    };
    for (const QString mode : {"ExtractModelsFlat", "ExtractModelsToArchiveFolder", "ExtractModelsPreservingFolders",
                               "KeepArchiveAndIndexModels"}) {
        SCOPED_TRACE(mode.toStdString());
        const Outcome expected = imported(plain, mode);
        const Outcome got = imported(korean, mode);
        const auto sortedInLatin = [&inLatin](const QStringList& list) {
            QStringList mapped;
            for (const QString& item : list) {
                mapped.append(inLatin(item));
            }
            mapped.sort();
            return shown(mapped);
        };
        EXPECT_EQ(sortedInLatin(got.refused), shown(expected.refused));
        EXPECT_EQ(sortedInLatin(got.models), shown(expected.models));
        EXPECT_EQ(sortedInLatin(got.onDisk), shown(expected.onDisk));
        if (mode == QString("ExtractModelsPreservingFolders") || mode == QString("KeepArchiveAndIndexModels")) {
            // With its folders kept, the model finds its material and comes in.
            EXPECT_TRUE(got.refused.isEmpty()) << got.refused.join(" | ").toStdString();
            EXPECT_TRUE(got.models.join(",").contains(names.at(0).text)) << shown(got.models);
        }
    }
}
