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

// The code page in which a zip's names that are not UTF-8 are read: one of
// those Windows writes zip names in. Code page 437, the zip format's own, is
// the reading where none can be told.
enum class ZipNameCodePage { codePage437, codePage850, codePage866, shiftJis, gbk, big5, korean };

// The one code page for all of a zip's names that are not UTF-8 (`stored`,
// as the archive holds them). Each code page reads every name, or is out
// when one does not decode in it; a reading is weighed by what its
// characters are in that code page's own repertoire: the everyday ones of a
// double-byte code page (Shift_JIS's kana and first-level kanji, GB2312's
// first-level hanzi, Big5's frequent characters, KS X 1001's Hangul) cost
// nothing, its rarer ones a little more, half-width katakana and extension
// characters more still, and a character no name of that language holds
// (a box, a symbol, a private-use character, a Cyrillic or Greek letter in
// a CJK name) puts it out. A double-byte reading is out too where one of
// its characters sits inside a word of Latin letters (an accented letter
// read together with the next letter), or, where every name also reads as
// Western text, beside one, or (but for Shift_JIS, whose kana are so made)
// made of a byte and the Latin letter after it. Code page 866 reads a name
// whose bytes above ASCII are Cyrillic words (two letters or more, none
// glued to a Latin letter), unless every name reads as Western text too.
// The reading of least cost is taken, on equal cost in the order GBK,
// Shift_JIS, Big5, Korean, 866 (a name of KS X 1001 Hangul alone is also
// first-level GB2312: nothing in its bytes tells them apart). Where none
// fits, the names are Western: 437 where each byte above ASCII is a Latin
// letter there (never three in a row), not followed by one of "@[\]^`{|}~",
// else 850 where they are so there, else 437, where every byte is a
// character of its own.
ZipNameCodePage zipNameCodePage(const QList<QByteArray>& stored);

// The text of an archive entry's name, as its format says to read it.
// `stored` is the name's bytes as the archive holds them, `utf8` the UTF-8
// form libarchive made of them (read only for a name that is not a zip's, or
// whose bytes libarchive could not give); either may be null. A zip name
// that is valid UTF-8 is read as UTF-8 whatever its flag says; another is read in the
// archive's code page (zipNameCodePage), where only a byte that stands alone
// can be a separator: whatever the code page, a "\" right after a byte above
// ASCII (the second byte of a character of a double-byte code page) is part
// of the name, read as its character there or as U+FF3C, the full-width
// backslash, which splits no folders. A name that
// cannot be read comes back holding U+FFFD where its bytes were lost, which
// no archive entry path is accepted with: nothing is ever written under a
// garbled name.
QString archiveEntryName(const char* stored, const char* utf8, bool zip,
                         ZipNameCodePage codePage = ZipNameCodePage::codePage437);

// The version of the rule by which archive entry names are read, kept with
// each entry the library lists (earlier programs kept none): a listing made
// by another rule is listed again by this one. Raised by one whenever a name
// reads otherwise (an entry told apart by ArchiveReader), or a listing of
// the rule before may have been left unfinished.
constexpr int kArchiveEntryNameRule = 3;

// Reads the names of one archive's entries as its format says. The code page
// of a zip's names that are not UTF-8 is decided from all of them, read from
// the archive when the first such name is met (a zip whose names are all
// UTF-8 is read once).
class ArchiveEntryNames {
public:
    explicit ArchiveEntryNames(QString archivePath);

    // The name of the entry `reader` has just read.
    QString nameOf(struct archive* reader, struct archive_entry* entry);

private:
    QString m_archivePath;
    std::optional<ZipNameCodePage> m_zipCodePage;
};

// Bytes in code page 437, each one character.
QString fromCodePage437(QByteArrayView bytes);

} // namespace brimwell::helper
