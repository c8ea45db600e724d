#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

struct archive;
struct archive_entry;

namespace brimwell::helper {

// How a zip's names written without the UTF-8 flag are read: as UTF-8, or in
// one of the code pages Windows writes zip names in. Code page 437, the zip
// format's own, is the reading where none can be told.
enum class ZipNameCodePage { codePage437, codePage850, codePage866, shiftJis, gbk, big5, korean, utf8 };

// How all of a zip's names written without the UTF-8 flag are read, decided
// from those that hold a byte above ASCII (`stored`, as the archive holds
// them): UTF-8 where every one of them is, else the one code page that fits
// them all, a name that happens to be valid UTF-8 too read in it like the
// others. Each code page reads every name, or is out when one does not
// decode in it; a reading is weighed by what its characters are in that
// code page's own repertoire: the everyday ones of a double-byte code page
// (Shift_JIS's kana and first-level kanji, GB2312's first-level hanzi, Big5's
// frequent characters, KS X 1001's Hangul) cost nothing, its rarer ones a
// little more, half-width katakana and extension characters more still, and
// a character no name of that language holds (a box, a symbol, a private-use
// character, a Cyrillic or Greek letter in a CJK name) puts it out. No ASCII
// character of a name is taken into a double-byte one where the name may be
// Western: a double-byte reading is out where one of its characters sits
// inside a word of Latin letters (an accented letter read together with the
// next letter), or where a character that is not an everyday one takes an
// ASCII letter or "_" that a word goes on after; and where every name also
// reads as Western text in one of the single-byte pages Western and Central
// European Windows write (437, 850, 852, 775, 1252), where one of its
// characters is beside a Latin letter, or takes one that a word goes on
// after (but kana), or (but for Shift_JIS, whose kana are so made) is made
// of a byte and the Latin letter after it. Code page 866 reads a name whose
// bytes above ASCII are Cyrillic words (two letters or more, none glued to a
// Latin letter), unless every name reads as Western text in 437 or 850 too.
// The reading of least cost is taken, on equal cost in the order GBK,
// Shift_JIS, Big5, Korean, 866; but where Korean reads the names at GBK's
// cost (a name of KS X 1001 Hangul alone is also first-level GB2312: nothing
// in its bytes tells them apart), Korean is taken when more of its
// characters are among the Hangul common in Korean than of GBK's among the
// hanzi common in Chinese. Where none fits, the names are Western: 437 where
// each byte above ASCII is a Latin letter there (never three in a row), not
// followed by one of "@[\]^`{|}~", else 850 where they are so there, else
// 437, where every byte is a character of its own.
ZipNameCodePage zipNameCodePage(const QList<QByteArray>& stored);

// The text of an archive entry's name, as its format says to read it.
// `stored` is the name's bytes as the archive holds them, `utf8` the UTF-8
// form libarchive made of them (read only for a name that is not a zip's, or
// whose bytes libarchive could not give); either may be null. A zip name is
// read in `codePage`: one written with the UTF-8 flag, or in an archive whose
// unflagged names are UTF-8, as UTF-8 where it is valid (else in code page
// 437); another in the archive's code page (zipNameCodePage), where only a
// byte that stands alone can be a separator: whatever the code page, a "\"
// right after a byte above ASCII (the second byte of a character of a
// double-byte code page) is part of the name, read as its character there or
// as U+FF3C, the full-width backslash, which splits no folders. A name that
// cannot be read comes back holding U+FFFD where its bytes were lost, which
// no archive entry path is accepted with: nothing is ever written under a
// garbled name.
QString archiveEntryName(const char* stored, const char* utf8, bool zip,
                         ZipNameCodePage codePage = ZipNameCodePage::utf8);

// The version of the rule by which archive entry names are read, kept with
// each entry the library lists (earlier programs kept none): a listing made
// by another rule is listed again by this one. Raised by one whenever a name
// reads otherwise (an entry told apart by ArchiveReader), or a listing of
// the rule before may have been left unfinished.
constexpr int kArchiveEntryNameRule = 3;

// Reads the names of one archive's entries as its format says. How a zip's
// names written without the UTF-8 flag are read is decided from all of them,
// read from the archive when the first name above ASCII is met (a zip whose
// names are all ASCII is read once).
class ArchiveEntryNames {
public:
    explicit ArchiveEntryNames(QString archivePath);

    // The name of the entry `reader` has just read.
    QString nameOf(struct archive* reader, struct archive_entry* entry);

private:
    QString m_archivePath;
    std::optional<ZipNameCodePage> m_zipCodePage;
    QSet<QByteArray> m_unflaggedUtf8; // names valid UTF-8 seen written without the flag, read in the code page
};

// Bytes in code page 437, each one character.
QString fromCodePage437(QByteArrayView bytes);

} // namespace brimwell::helper
