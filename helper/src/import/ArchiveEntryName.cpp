#include "import/ArchiveEntryName.h"

#include <archive.h>
#include <archive_entry.h>

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>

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

// Bytes that read as UTF-8 and give themselves back: valid UTF-8 that does
// not open with a byte-order mark, which reading would drop. Checked in place,
// so that a name is read once, in the form it turns out to be in.
bool isUtf8(QByteArrayView bytes)
{
    return bytes.isValidUtf8() && !bytes.startsWith("\xEF\xBB\xBF");
}

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isDoubleByte(ZipNameCodePage codePage)
{
    return codePage == ZipNameCodePage::shiftJis || codePage == ZipNameCodePage::gbk || codePage == ZipNameCodePage::big5
        || codePage == ZipNameCodePage::korean;
}

const char* codecName(ZipNameCodePage codePage)
{
    switch (codePage) {
    case ZipNameCodePage::codePage850:
        return "IBM850";
    case ZipNameCodePage::codePage866:
        return "IBM866";
    case ZipNameCodePage::shiftJis:
        return "windows-31j"; // Shift_JIS as Windows writes it (code page 932)
    case ZipNameCodePage::gbk:
        return "GBK"; // code page 936
    case ZipNameCodePage::big5:
        return "Big5"; // code page 950
    case ZipNameCodePage::korean:
        return "windows-949";
    case ZipNameCodePage::codePage437:
        break;
    }
    return nullptr;
}

// The characters of a single-byte code page from 0x80 up (below it is ASCII,
// which the converters of some of them would move among the controls).
struct UpperHalf {
    std::array<char16_t, 128> characters{};
};

UpperHalf upperHalfOf(ZipNameCodePage codePage)
{
    UpperHalf half;
    if (codePage == ZipNameCodePage::codePage437) {
        half.characters = kCodePage437Upper;
        return half;
    }
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        QStringDecoder decoder(codecName(codePage), QStringDecoder::Flag::Stateless);
        const char single = static_cast<char>(byte);
        const QString text = decoder.isValid() ? decoder.decode(QByteArrayView(&single, 1)) : QString();
        half.characters[byte - 0x80] = text.size() == 1 && !decoder.hasError() ? text.at(0).unicode() : char16_t(0xFFFD);
    }
    return half;
}

QChar upperCharacter(ZipNameCodePage codePage, unsigned char byte)
{
    static const UpperHalf codePage437 = upperHalfOf(ZipNameCodePage::codePage437);
    static const UpperHalf codePage850 = upperHalfOf(ZipNameCodePage::codePage850);
    static const UpperHalf codePage866 = upperHalfOf(ZipNameCodePage::codePage866);
    const UpperHalf& half = codePage == ZipNameCodePage::codePage866 ? codePage866
        : codePage == ZipNameCodePage::codePage850                   ? codePage850
                                                                     : codePage437;
    return QChar(half.characters[byte - 0x80]);
}

// Bytes in a single-byte code page, each one character.
QString fromSingleByteCodePage(ZipNameCodePage codePage, QByteArrayView bytes)
{
    QString text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        text.append(code < 0x80 ? QChar(code) : upperCharacter(codePage, code));
    }
    return text;
}

// Whether the byte at `at` of a name that is not UTF-8 splits folders: a "/",
// or a "\" that stands alone. A "\" right after a byte above ASCII is the
// second byte of a double-byte character, whatever the code page says.
bool isNameSeparator(QByteArrayView name, qsizetype at)
{
    return name[at] == '/' || (name[at] == '\\' && (at == 0 || static_cast<unsigned char>(name[at - 1]) < 0x80));
}

// The bytes of each character of a name in a code page: one, or a lead byte
// and the one after it.
qsizetype characterLength(ZipNameCodePage codePage, QByteArrayView name, qsizetype at)
{
    const auto lead = static_cast<unsigned char>(name[at]);
    if (!isDoubleByte(codePage) || lead < 0x81 || at + 1 >= name.size()) {
        return 1;
    }
    if (codePage == ZipNameCodePage::shiftJis) {
        return lead <= 0x9F || lead >= 0xE0 ? 2 : 1;
    }
    return lead == 0xFF ? 1 : 2;
}

// A name read in a code page, or nothing when it does not decode there. Only
// a separator byte that stands alone splits folders (isNameSeparator); a "\"
// within a part is U+FF3C. The converter of a double-byte code page is made
// in `decoder` on the first name and kept for the names read after it.
std::optional<QString> decodedIn(ZipNameCodePage codePage, QByteArrayView name, std::optional<QStringDecoder>& decoder)
{
    QString text;
    text.reserve(name.size());
    if (isDoubleByte(codePage) && !decoder) {
        decoder.emplace(codecName(codePage), QStringDecoder::Flag::Stateless);
    }
    if (decoder && !decoder->isValid()) {
        return std::nullopt;
    }
    // A part runs up to a "\" that stands alone. A "/" is never the second
    // byte of a character in these code pages: within a part it reads as
    // itself, and after a lead byte it puts the reading out, as it would if
    // the part ended there.
    qsizetype start = 0;
    for (qsizetype i = 0; i <= name.size(); ++i) {
        const bool end = i == name.size();
        if (!end && (name[i] == '/' || !isNameSeparator(name, i))) {
            continue;
        }
        const QByteArrayView part = name.sliced(start, i - start);
        QString read;
        if (decoder) {
            decoder->resetState();
            read = decoder->decode(part);
            if (decoder->hasError()) {
                return std::nullopt;
            }
        } else {
            read = fromSingleByteCodePage(codePage, part);
        }
        read.replace(QLatin1Char('\\'), QChar(0xFF3C));
        text += read;
        if (!end) {
            text += QLatin1Char(name[i]);
        }
        start = i + 1;
    }
    return text;
}

std::optional<QString> decodedIn(ZipNameCodePage codePage, QByteArrayView name)
{
    std::optional<QStringDecoder> decoder;
    return decodedIn(codePage, name, decoder);
}

// What a Western name holds in code page 437 or 850 above ASCII: accented
// Latin letters, at most two in a row, each followed by something a word
// goes on with. A
// double-byte character read in it shows a box, a Greek letter or a symbol,
// or a letter followed by one of the symbols that are second bytes there.
bool readsAsWesternIn(ZipNameCodePage codePage, QByteArrayView name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        const auto code = static_cast<unsigned char>(name[i]);
        if (code < 0x80) {
            continue;
        }
        // No Western word has three accented letters in a row; a Cyrillic one
        // is nothing but bytes above ASCII.
        if (i >= 2 && static_cast<unsigned char>(name[i - 1]) >= 0x80 && static_cast<unsigned char>(name[i - 2]) >= 0x80) {
            return false;
        }
        const QChar letter = upperCharacter(codePage, code);
        if (!letter.isLetter() || letter.script() != QChar::Script_Latin) {
            return false;
        }
        if (i + 1 < name.size() && name[i + 1] != '\0' && std::strchr("@[\\]^`{|}~", name[i + 1]) != nullptr) {
            return false;
        }
    }
    return true;
}

bool isKana(char16_t code)
{
    return code >= 0x3040 && code <= 0x30FF;
}

// CJK punctuation and the full-width forms of ASCII, which names of every
// CJK code page may hold.
bool isCjkPunctuation(char16_t code)
{
    return (code >= 0x3000 && code <= 0x303F) || (code >= 0xFF01 && code <= 0xFF5E);
}

// What one character of a name read in a code page costs (0 for the everyday
// characters of its language), or nothing for one no such name holds.
struct CharacterWeight {
    int cost = 0;
    bool letter = false;
};

std::optional<CharacterWeight> weightIn(ZipNameCodePage codePage, QChar c, unsigned lead, unsigned trail)
{
    const char16_t code = c.unicode();
    const bool han = c.script() == QChar::Script_Han;
    const unsigned pair = (lead << 8) | trail;
    if (code == 0xFF3C || isCjkPunctuation(code)) {
        return CharacterWeight{0, false};
    }
    switch (codePage) {
    case ZipNameCodePage::codePage866:
        if (c.isLetter() && c.script() == QChar::Script_Cyrillic) {
            return CharacterWeight{0, true};
        }
        return std::nullopt;
    case ZipNameCodePage::shiftJis:
        if (code >= 0xFF61 && code <= 0xFF9F) { // half-width katakana: alone they make no reading
            return CharacterWeight{2, false};
        }
        if (isKana(code)) {
            return CharacterWeight{0, true};
        }
        if (han) { // JIS X 0208's first level, its second, the extensions
            return CharacterWeight{lead >= 0x88 && pair <= 0x9872 ? 0 : pair <= 0xEAA4 ? 1 : 2, true};
        }
        return std::nullopt;
    case ZipNameCodePage::gbk:
        if (han) { // GB2312's first level, its second, GBK's extensions
            return CharacterWeight{trail < 0xA1 ? 2 : lead >= 0xB0 && lead <= 0xD7 ? 0 : lead >= 0xD8 && lead <= 0xF7 ? 1 : 2, true};
        }
        if (isKana(code)) {
            return CharacterWeight{2, true};
        }
        return std::nullopt;
    case ZipNameCodePage::big5:
        if (han) { // the frequent characters, the less frequent ones
            return CharacterWeight{lead >= 0xA4 && lead <= 0xC6 ? 0 : lead >= 0xC9 && lead <= 0xF9 ? 1 : 2, true};
        }
        return std::nullopt;
    case ZipNameCodePage::korean:
        if (code >= 0xAC00 && code <= 0xD7A3) { // KS X 1001's Hangul, then the other syllables
            return CharacterWeight{lead >= 0xB0 && lead <= 0xC8 && trail >= 0xA1 ? 0 : 1, true};
        }
        if (han) {
            return CharacterWeight{2, true};
        }
        return std::nullopt;
    case ZipNameCodePage::codePage437:
    case ZipNameCodePage::codePage850:
        break;
    }
    return std::nullopt;
}

// Every name read in a double-byte code page or in code page 866, with what
// its characters cost; not plausible when one of them does not read so.
struct NameReading {
    bool plausible = false;
    int cost = 0;
    int letters = 0;
};

NameReading readingIn(ZipNameCodePage codePage, const QList<QByteArray>& names, bool westernToo)
{
    NameReading reading;
    std::optional<QStringDecoder> decoder;
    for (const QByteArray& name : names) {
        const std::optional<QString> text = decodedIn(codePage, name, decoder);
        if (!text) {
            return {};
        }
        qsizetype at = 0;      // the byte where the character begins
        qsizetype cyrillic = 0; // letters in a row
        for (qsizetype i = 0; i < text->size(); ++i) {
            if (at >= name.size()) {
                return {};
            }
            const qsizetype length = characterLength(codePage, name, at);
            const auto lead = static_cast<unsigned char>(name[at]);
            const unsigned trail = length == 2 ? static_cast<unsigned char>(name[at + 1]) : 0;
            at += length;
            const QChar c = text->at(i);
            if (c.unicode() < 0x80) {
                if (cyrillic == 1) {
                    return {}; // a Cyrillic word is two letters or more
                }
                cyrillic = 0;
                continue;
            }
            const std::optional<CharacterWeight> weight = weightIn(codePage, c, lead, trail);
            if (!weight) {
                return {};
            }
            const bool letterBefore = i > 0 && isAsciiLetter(text->at(i - 1));
            const bool letterAfter = i + 1 < text->size() && isAsciiLetter(text->at(i + 1));
            // An accented letter inside a Western word read together with the next.
            // Where the names read as Western text too, a Chinese or Korean
            // character is not made of an accented letter and the letter after it.
            const bool swallows = westernToo && codePage != ZipNameCodePage::shiftJis && isAsciiLetter(QLatin1Char(char(trail)));
            const bool glued = codePage == ZipNameCodePage::codePage866
                ? (letterBefore || letterAfter)
                : ((letterBefore && letterAfter) || (westernToo && (letterBefore || letterAfter)) || swallows);
            const bool cyrillicLetter = codePage == ZipNameCodePage::codePage866 && weight->letter;
            if (glued || (!cyrillicLetter && cyrillic == 1)) {
                return {};
            }
            cyrillic = cyrillicLetter ? cyrillic + 1 : 0;
            reading.cost += weight->cost;
            reading.letters += weight->letter ? 1 : 0;
        }
        if (at != name.size() || cyrillic == 1) {
            return {};
        }
    }
    reading.plausible = reading.letters > 0;
    return reading;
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
    const auto allWesternIn = [&stored](ZipNameCodePage codePage) {
        return std::all_of(stored.begin(), stored.end(),
                           [codePage](const QByteArray& name) { return readsAsWesternIn(codePage, name); });
    };
    const bool western437 = allWesternIn(ZipNameCodePage::codePage437);
    const bool western850 = !western437 && allWesternIn(ZipNameCodePage::codePage850);
    std::optional<ZipNameCodePage> chosen;
    int cost = 0;
    for (const ZipNameCodePage candidate : {ZipNameCodePage::gbk, ZipNameCodePage::shiftJis, ZipNameCodePage::big5,
                                            ZipNameCodePage::korean, ZipNameCodePage::codePage866}) {
        const NameReading reading = readingIn(candidate, stored, western437 || western850);
        if (reading.plausible && (!chosen || reading.cost < cost)) {
            chosen = candidate;
            cost = reading.cost;
        }
    }
    // Two Cyrillic letters alone read as two accented Latin ones as well.
    if (chosen && !(*chosen == ZipNameCodePage::codePage866 && (western437 || western850))) {
        return *chosen;
    }
    return western850 ? ZipNameCodePage::codePage850 : ZipNameCodePage::codePage437;
}

QString fromCodePage437(QByteArrayView bytes)
{
    return fromSingleByteCodePage(ZipNameCodePage::codePage437, bytes);
}

QString archiveEntryName(const char* stored, const char* utf8, bool zip, ZipNameCodePage codePage)
{
    if (zip && stored != nullptr) {
        const QByteArrayView bytes(stored);
        if (isUtf8(bytes)) {
            return QString::fromUtf8(bytes);
        }
        if (std::optional<QString> text = decodedIn(codePage, bytes)) {
            return *text;
        }
        // Code page 437 reads every byte.
        return *decodedIn(ZipNameCodePage::codePage437, bytes);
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
    // A zip name that libarchive gave is read from its bytes; its UTF-8 form,
    // which libarchive makes by converting every name, is asked for only
    // where it is what is read.
    const char* utf8 = zip && stored != nullptr ? nullptr : archive_entry_pathname_utf8(entry);
    return archiveEntryName(stored, utf8, zip, m_zipCodePage.value_or(ZipNameCodePage::codePage437));
}

} // namespace brimwell::helper
