#pragma once

#include <QByteArrayView>
#include <QString>

struct archive;
struct archive_entry;

namespace brimwell::helper {

// The text of an archive entry's name, as its format says to read it.
// `stored` is the name's bytes as the archive holds them, `utf8` the UTF-8
// form libarchive made of them; either may be null. A zip name that is not
// UTF-8 is in code page 437, the zip format's own (tools without Unicode
// support write it so, without the UTF-8 flag); a name that is valid UTF-8 is
// read as UTF-8 whatever its flag says. A name that cannot be read comes back
// holding U+FFFD where its bytes were lost, which no archive entry path is
// accepted with: nothing is ever written under a garbled name.
QString archiveEntryName(const char* stored, const char* utf8, bool zip);

// The name of the entry `reader` has just read.
QString archiveEntryName(struct archive* reader, struct archive_entry* entry);

// Bytes in code page 437, each one character.
QString fromCodePage437(QByteArrayView bytes);

} // namespace brimwell::helper
