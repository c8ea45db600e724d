#include "import/ArchiveEntryName.h"

#include <archive.h>
#include <archive_entry.h>

#include <array>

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

} // namespace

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

QString archiveEntryName(const char* stored, const char* utf8, bool zip)
{
    if (zip && stored != nullptr && !isUtf8(QByteArrayView(stored))) {
        return fromCodePage437(QByteArrayView(stored));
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

QString archiveEntryName(struct archive* reader, struct archive_entry* entry)
{
    const bool zip = (archive_format(reader) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP;
    return archiveEntryName(archive_entry_pathname(entry), archive_entry_pathname_utf8(entry), zip);
}

} // namespace brimwell::helper
