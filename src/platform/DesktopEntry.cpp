/*
 * Reads the main group of a desktop entry and turns its Exec value into an argument list. Escapes
 * are resolved in two layers: parsing undoes the string escapes of each value, and the expansion
 * then undoes the quoting of the Exec line, so it must be given the already parsed value. The
 * expansion first scans the line into words that remember how they came about, then turns the
 * words into arguments, dropping those that a field code left without content.
 */
#include "DesktopEntry.h"

#include <QFile>
#include <QSet>
#include <QUrl>

namespace brimwell {

namespace {

// Resolves the escapes of a desktop-entry string value.
QString unescapeStringValue(const QString& value)
{
    // Two backslashes and a dollar sign in the file become one backslash and the dollar sign,
    // which the Exec quoting later reads as a plain dollar sign. A single backslash at the very
    // end is kept.
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            result.append(c);
            continue;
        }
        const QChar next = value.at(++i);
        switch (next.unicode()) {
        case 's': result.append(QLatin1Char(' ')); break;
        case 'n': result.append(QLatin1Char('\n')); break;
        case 't': result.append(QLatin1Char('\t')); break;
        case 'r': result.append(QLatin1Char('\r')); break;
        case '\\': result.append(QLatin1Char('\\')); break;
        default:
            // Not a string escape: kept for the Exec quoting rules (\" \` \$).
            result.append(c);
            result.append(next);
            break;
        }
    }
    return result;
}

bool isSeparator(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n');
}

// One argument of the Exec line while it is read.
struct Word {
    QString text;
    // Literal text or quotes were seen: the argument exists even when empty.
    bool isExplicit = false;
    // The word is exactly one unquoted %F or %U.
    bool listCode = false;
    QChar listCodeLetter;
    bool usedFiles = false;
};

} // namespace

std::optional<DesktopEntry> DesktopEntry::parse(const QByteArray& text)
{
    DesktopEntry entry;
    bool inMainGroup = false;
    bool sawMainGroup = false;
    QSet<QString> seen;
    const QList<QByteArray> lines = text.split('\n');
    for (const QByteArray& rawLine : lines) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            // Only the first main group counts; a repeated one is ignored.
            inMainGroup = line == QLatin1String("[Desktop Entry]") && !sawMainGroup;
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        if (!inMainGroup) {
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0) {
            continue;
        }
        const QString key = line.left(equals).trimmed();
        // The first occurrence of a key wins. A localised key such as Name[de] is a different key,
        // so it neither sets nor blocks Name.
        if (seen.contains(key)) {
            continue;
        }
        seen.insert(key);
        // Trimmed before the escapes are resolved, so a leading or trailing space written as \s
        // survives.
        const QString value = unescapeStringValue(line.mid(equals + 1).trimmed());
        if (key == QLatin1String("Type")) {
            entry.type = value;
        } else if (key == QLatin1String("Name")) {
            entry.name = value;
        } else if (key == QLatin1String("Icon")) {
            entry.icon = value;
        } else if (key == QLatin1String("Exec")) {
            entry.exec = value;
        } else if (key == QLatin1String("Path")) {
            entry.workingDirectory = value;
        }
    }
    // A main group without keys still gives an entry, with empty fields.
    if (!sawMainGroup) {
        return std::nullopt;
    }
    return entry;
}

std::optional<DesktopEntry> DesktopEntry::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // Desktop entries are a few kilobytes; a huge file is not one.
    constexpr qint64 maximumSize = 1024 * 1024;
    if (file.size() > maximumSize) {
        return std::nullopt;
    }
    return parse(file.readAll());
}

std::optional<QStringList> expandDesktopEntryExec(const QString& exec, const QStringList& filePaths,
                                                  const DesktopEntryExecContext& context)
{
    const auto fileURL = [](const QString& path) {
        return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    };

    QList<Word> words;
    Word current;
    bool inWord = false;
    bool sawFileCode = false;
    // Does nothing at a run of separators, since no word is open then.
    const auto finishWord = [&] {
        if (inWord) {
            words.push_back(current);
        }
        current = Word();
        inWord = false;
    };

    bool quoted = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec.at(i);
        // Inside quotes white space is ordinary text and of the percent codes only %% is resolved:
        // a quoted %f stays as written and does not count as a file code. A backslash before any
        // other character than the four listed is kept.
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('\\') && i + 1 < exec.size()
                       && QStringLiteral("\"`$\\").contains(exec.at(i + 1))) {
                current.text.append(exec.at(++i));
            } else if (c == QLatin1Char('%') && i + 1 < exec.size() && exec.at(i + 1) == QLatin1Char('%')) {
                current.text.append(QLatin1Char('%'));
                ++i;
            } else {
                current.text.append(c);
            }
            continue;
        }
        if (isSeparator(c)) {
            finishWord();
            continue;
        }
        // Set before the character is looked at, so a code that gives nothing still opens a word;
        // the second pass drops it unless something marked it as explicit or as using files.
        inWord = true;
        if (c == QLatin1Char('"')) {
            quoted = true;
            current.isExplicit = true;
            continue;
        }
        if (c != QLatin1Char('%')) {
            current.text.append(c);
            current.isExplicit = true;
            continue;
        }
        if (i + 1 == exec.size()) {
            return std::nullopt;
        }
        const QChar code = exec.at(++i);
        switch (code.unicode()) {
        case '%':
            current.text.append(QLatin1Char('%'));
            current.isExplicit = true;
            break;
        case 'f':
        case 'u':
            sawFileCode = true;
            // Without files a lone %f leaves a word that is dropped, while "--file=%f" still gives
            // "--file=". The inserted path is not scanned again, so spaces in it do not split the
            // argument.
            if (!filePaths.isEmpty()) {
                current.text.append(code == QLatin1Char('f') ? filePaths.first() : fileURL(filePaths.first()));
                current.usedFiles = true;
            }
            break;
        case 'F':
        case 'U': {
            sawFileCode = true;
            // Only a %F or %U with nothing before it in the word and a separator or the end after
            // it becomes one argument per file. With files /a and /b, "--open=%F" gives just
            // "--open=/a".
            const bool standsAlone = current.text.isEmpty() && !current.isExplicit
                                     && (i + 1 == exec.size() || isSeparator(exec.at(i + 1)));
            if (standsAlone) {
                current.listCode = true;
                current.listCodeLetter = code;
            } else if (!filePaths.isEmpty()) {
                // Inside a longer argument a list cannot be split out: the first file.
                current.text.append(code == QLatin1Char('F') ? filePaths.first() : fileURL(filePaths.first()));
                current.usedFiles = true;
            }
            break;
        }
        case 'i':
            if (!context.icon.isEmpty()) {
                // Closes the word before the code, since the icon needs two arguments of its own;
                // text after the code starts a new word. An %i standing alone leaves an empty word
                // here, which the second pass drops.
                finishWord();
                words.push_back(Word{QStringLiteral("--icon"), true});
                words.push_back(Word{context.icon, true});
            }
            break;
        case 'c':
            current.text.append(context.name);
            // Marked explicit, so an empty name still gives an empty argument.
            current.isExplicit = true;
            break;
        case 'k':
            current.text.append(context.desktopFilePath);
            current.isExplicit = true;
            break;
        case 'd':
        case 'D':
        case 'n':
        case 'N':
        case 'v':
        case 'm':
            break;
        default:
            return std::nullopt;
        }
    }
    if (quoted) {
        return std::nullopt;
    }
    finishWord();

    QStringList arguments;
    // With the name "My App" and files /a and /b, "viewer --name=%c %F" ends up as viewer,
    // "--name=My App", /a, /b. A list code with no files adds nothing.
    for (const Word& word : std::as_const(words)) {
        if (word.listCode) {
            for (const QString& path : filePaths) {
                arguments.append(word.listCodeLetter == QLatin1Char('F') ? path : fileURL(path));
            }
        } else if (word.isExplicit || word.usedFiles) {
            arguments.append(word.text);
        }
    }
    // Must come before the files are appended, or an Exec value without a program would start the
    // first file as one.
    if (arguments.isEmpty() || arguments.first().isEmpty()) {
        return std::nullopt;
    }
    if (!sawFileCode) {
        arguments.append(filePaths);
    }
    return arguments;
}

} // namespace brimwell
