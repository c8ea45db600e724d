#include "import/ArchiveEntryName.h"

#include <archive.h>
#include <archive_entry.h>

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace brimwell::helper {

namespace {

// Code page 437 from 0x80 up; below it is ASCII.
constexpr std::array<char16_t, 128> kCodePage437Upper = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Decoding and encoding again gives the same bytes only for valid UTF-8:
// what the decoder replaced comes back as U+FFFD's bytes instead.
bool isUtf8(QByteArrayView bytes)
{
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// What a Western name holds in code page 437 above ASCII: accented Latin
// letters, each followed by something a word goes on with. A double-byte
// character read in it shows a box, a Greek letter or a symbol, or a letter
// followed by one of the symbols that are second bytes there.
bool readsAsWesternInCodePage437(QByteArrayView name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        const auto code = static_cast<unsigned char>(name[i]);
        if (code < 0x80) {
            continue;
        }
        const QChar letter(kCodePage437Upper[code - 0x80]);
        if (!letter.isLetter() || letter.script() != QChar::Script_Latin) {
            return false;
        }
        if (i + 1 < name.size() && name[i + 1] != '\0' && std::strchr("@[\\]^`{|}~", name[i + 1]) != nullptr) {
            return false;
        }
    }
    return true;
}

// Ideographs and kana, the letters of a Japanese or Chinese name.
bool isIdeographOrKana(QChar c)
{
    return c.script() == QChar::Script_Han || (c.unicode() >= 0x3040 && c.unicode() <= 0x30FF);
}

// What else such a name holds beside ASCII: CJK punctuation and the
// full-width and half-width forms.
bool isCjkNameCharacter(QChar c)
{
    const char16_t code = c.unicode();
    return isIdeographOrKana(c) || (code >= 0x3000 && code <= 0x303F) || (code >= 0xFF01 && code <= 0xFFEF);
}

// GB2312's hanzi, the ones in everyday use, in GBK's bytes.
int gb2312Hanzi(QByteArrayView name)
{
    int count = 0;
    for (qsizetype i = 0; i < name.size();) {
        const auto lead = static_cast<unsigned char>(name[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (i + 1 < name.size()) {
            const auto trail = static_cast<unsigned char>(name[i + 1]);
            count += lead >= 0xB0 && lead <= 0xF7 && trail >= 0xA1 && trail <= 0xFE ? 1 : 0;
        }
        i += 2;
    }
    return count;
}

const char* codecName(ZipNameCodePage codePage)
{
    switch (codePage) {
    case ZipNameCodePage::shiftJis:
        return "windows-31j"; // Shift_JIS as Windows writes it (code page 932)
    case ZipNameCodePage::gbk:
        return "GBK"; // code page 936
    case ZipNameCodePage::codePage437:
        break;
    }
    return nullptr;
}

// Every name read in a double-byte code page, or nothing when one of them
// does not decode into Japanese or Chinese text.
struct DoubleByteReading {
    bool plausible = false;
    int letters = 0; // ideographs and kana
    int common = 0;  // of them, the common ones of the code page's repertoire
};

DoubleByteReading readingIn(ZipNameCodePage codePage, const QList<QByteArray>& names, bool westernToo)
{
    DoubleByteReading reading;
    for (const QByteArray& name : names) {
        QStringDecoder decoder(codecName(codePage), QStringDecoder::Flag::Stateless);
        if (!decoder.isValid()) {
            return {};
        }
        const QString text = decoder.decode(name);
        if (decoder.hasError()) {
            return {};
        }
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c.unicode() < 0x80) {
                continue;
            }
            if (!isCjkNameCharacter(c)) {
                return {};
            }
            const bool letterBefore = i > 0 && isAsciiLetter(text.at(i - 1));
            const bool letterAfter = i + 1 < text.size() && isAsciiLetter(text.at(i + 1));
            // An accented letter inside a Western word read as a character of its own.
            if ((letterBefore && letterAfter) || (westernToo && (letterBefore || letterAfter))) {
                return {};
            }
            if (isIdeographOrKana(c)) {
                ++reading.letters;
            }
        }
        reading.common += codePage == ZipNameCodePage::gbk ? gb2312Hanzi(name) : 0;
    }
    if (codePage == ZipNameCodePage::shiftJis) {
        reading.common = reading.letters;
    }
    reading.plausible = reading.letters > 0;
    return reading;
}

// Code page 437 for a name that is not UTF-8, where a "\" right after a byte
// above ASCII is no separator.
QString fromCodePage437KeepingFolders(QByteArrayView bytes)
{
    QString text = fromCodePage437(bytes);
    for (qsizetype i = 1; i < bytes.size(); ++i) {
        if (bytes[i] == '\\' && static_cast<unsigned char>(bytes[i - 1]) >= 0x80) {
            text[i] = QChar(0xFF3C);
        }
    }
    return text;
}

// The zip's names that are not UTF-8, as it stores them, up to a bound of
// what is read: the choice of code page is made on those.
QList<QByteArray> zipNamesNotUtf8(const QString& archivePath)
{
    constexpr qsizetype kMaxNameBytes = 1 << 20;
    QList<QByteArray> names;
    std::unique_ptr<archive, decltype(&archive_read_free)> reader(archive_read_new(), &archive_read_free);
    if (!reader) {
        return names;
    }
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 1 << 16) != ARCHIVE_OK) {
        return names;
    }
    qsizetype total = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF || status == ARCHIVE_FATAL) {
            return names;
        }
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            continue;
        }
        const char* stored = archive_entry_pathname(entry);
        if (stored == nullptr || isUtf8(QByteArrayView(stored))) {
            continue;
        }
        total += static_cast<qsizetype>(std::strlen(stored));
        if (total > kMaxNameBytes) {
            return names;
        }
        names.append(QByteArray(stored));
    }
}

} // namespace

ZipNameCodePage zipNameCodePage(const QList<QByteArray>& stored)
{
    if (stored.isEmpty()) {
        return ZipNameCodePage::codePage437;
    }
    const bool western = std::all_of(stored.begin(), stored.end(),
                                     [](const QByteArray& name) { return readsAsWesternInCodePage437(name); });
    ZipNameCodePage chosen = ZipNameCodePage::codePage437;
    DoubleByteReading best;
    for (const ZipNameCodePage candidate : {ZipNameCodePage::shiftJis, ZipNameCodePage::gbk}) {
        const DoubleByteReading reading = readingIn(candidate, stored, western);
        if (reading.plausible
            && (!best.plausible || reading.common > best.common
                || (reading.common == best.common && reading.letters > best.letters))) {
            chosen = candidate;
            best = reading;
        }
    }
    return chosen;
}

QString fromCodePage437(QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        text.append(code < 0x80 ? QChar(code) : QChar(kCodePage437Upper[code - 0x80]));
    }
    return text;
}

QString archiveEntryName(const char* stored, const char* utf8, bool zip, ZipNameCodePage codePage)
{
    if (zip && stored != nullptr && !isUtf8(QByteArrayView(stored))) {
        if (const char* codec = codecName(codePage)) {
            QStringDecoder decoder(codec, QStringDecoder::Flag::Stateless);
            const QString text = decoder.decode(QByteArrayView(stored));
            if (decoder.isValid() && !decoder.hasError()) {
                return text;
            }
        }
        return fromCodePage437KeepingFolders(QByteArrayView(stored));
    }
    if (utf8 != nullptr) {
        return QString::fromUtf8(utf8);
    }
    if (stored != nullptr) {
        return QString::fromUtf8(stored);
    }
    // libarchive could not give the name at all (a zip that flags as UTF-8 a
    // name that is not).
    return QString(QChar::ReplacementCharacter);
}

ArchiveEntryNames::ArchiveEntryNames(QString archivePath)
    : m_archivePath(std::move(archivePath))
{
}

QString ArchiveEntryNames::nameOf(struct archive* reader, struct archive_entry* entry)
{
    const bool zip = (archive_format(reader) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP;
    const char* stored = archive_entry_pathname(entry);
    if (zip && !m_zipCodePage && stored != nullptr && !isUtf8(QByteArrayView(stored))) {
        m_zipCodePage = zipNameCodePage(zipNamesNotUtf8(m_archivePath));
    }
    return archiveEntryName(stored, archive_entry_pathname_utf8(entry), zip,
                            m_zipCodePage.value_or(ZipNameCodePage::codePage437));
}

QStringList ArchiveEntryNames::earlierNamesOf(struct archive* reader, struct archive_entry* entry)
{
    const char* stored = archive_entry_pathname(entry);
    const bool zip = (archive_format(reader) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP;
    if (!zip || stored == nullptr || isUtf8(QByteArrayView(stored))) {
        return {};
    }
    const char* utf8 = archive_entry_pathname_utf8(entry);
    return {QString::fromUtf8(utf8 != nullptr ? utf8 : stored), fromCodePage437(QByteArrayView(stored))};
}

} // namespace brimwell::helper
