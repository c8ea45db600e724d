#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

struct archive;
struct archive_entry;

namespace brimwell::helper {

// The code page in which a zip's names that are not UTF-8 are read: code
// page 437, the zip format's own, unless the names are plainly in the one a
// Japanese or Chinese Windows writes them in.
enum class ZipNameCodePage { codePage437, shiftJis, gbk };

// The one code page for all of a zip's names that are not UTF-8 (`stored`,
// as the archive holds them). Shift_JIS or GBK is taken when every such name
// decodes in it without error into Japanese or Chinese text (ideographs,
// kana, CJK punctuation and full-width forms beside plain ASCII, none of them
// wedged inside a word of Latin letters) holding at least one ideograph or
// kana; where both do, the one whose characters are the more common ones of
// its own repertoire (kana and JIS kanji; GB2312's hanzi). Where every name
// also reads as Western text in code page 437 (each byte above ASCII an
// accented Latin letter, not followed by one of "@[\]^`{|}~"), such a reading
// must moreover put no ideograph or kana right beside a Latin letter. Any
// other archive is read in code page 437.
ZipNameCodePage zipNameCodePage(const QList<QByteArray>& stored);

// The text of an archive entry's name, as its format says to read it.
// `stored` is the name's bytes as the archive holds them, `utf8` the UTF-8
// form libarchive made of them; either may be null. A zip name that is valid
// UTF-8 is read as UTF-8 whatever its flag says; another is read in the
// archive's code page (zipNameCodePage), where only a byte that stands alone
// can be a separator: in code page 437, a "\" right after a byte above ASCII
// (the second byte of a character of a double-byte code page) is read as
// U+FF3C, the full-width backslash, which splits no folders. A name that
// cannot be read comes back holding U+FFFD where its bytes were lost, which
// no archive entry path is accepted with: nothing is ever written under a
// garbled name.
QString archiveEntryName(const char* stored, const char* utf8, bool zip,
                         ZipNameCodePage codePage = ZipNameCodePage::codePage437);

// The version of the rule by which archive entry names are read, kept with
// each entry the library lists (earlier programs kept none): a listing made
// by another rule is listed again by this one.
constexpr int kArchiveEntryNameRule = 1;

// Reads the names of one archive's entries as its format says. The code page
// of a zip's names that are not UTF-8 is decided from all of them, read from
// the archive when the first such name is met (a zip whose names are all
// UTF-8 is read once).
class ArchiveEntryNames {
public:
    explicit ArchiveEntryNames(QString archivePath);

    // The name of the entry `reader` has just read.
    QString nameOf(struct archive* reader, struct archive_entry* entry);

    // The names earlier programs read that entry as, where they differ from
    // today's: a zip name that is not UTF-8 read as UTF-8 with U+FFFD for
    // the bytes it lost, or read in code page 437 whatever the archive's code
    // page (every "\" a separator).
    static QStringList earlierNamesOf(struct archive* reader, struct archive_entry* entry);

private:
    QString m_archivePath;
    std::optional<ZipNameCodePage> m_zipCodePage;
};

// Bytes in code page 437, each one character.
QString fromCodePage437(QByteArrayView bytes);

} // namespace brimwell::helper
