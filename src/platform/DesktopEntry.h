#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell {

// The keys of a desktop entry's "[Desktop Entry]" group that starting the
// program needs. Values are unescaped as desktop-entry strings ("\s", "\n",
// "\t", "\r", "\\"); localised variants ("Name[de]") are not read.
struct DesktopEntry {
    QString type;
    QString name;
    QString icon;
    QString exec;
    // The working folder the program is started in ("Path"); may be empty.
    QString workingDirectory;

    // Reads the file; none when it cannot be read or has no main group.
    static std::optional<DesktopEntry> read(const QString& path);
    // The same over the file's text.
    static std::optional<DesktopEntry> parse(const QByteArray& text);
};

// What the field codes of an Exec line expand from.
struct DesktopEntryExecContext {
    QString icon;
    QString name;
    QString desktopFilePath;
};

// The argument list (program first) that an Exec value starts with the given
// local files, as the freedesktop desktop-entry rules say: arguments split at
// unquoted white space; inside double quotes a backslash escapes `"`, "`", "$"
// and "\"; %f and %u give the first file as a path or a file URL, %F and %U
// (standing alone) one argument per file, %i "--icon" and the icon, %c the
// name, %k the desktop file, %% a "%"; the deprecated %d %D %n %N %v %m give
// nothing. An Exec value that names no file code gets the files appended, so
// the program still receives what it was asked to open. `exec` is the value
// with its string escapes already resolved (DesktopEntry::exec).
// None when the value is not a valid command line: an unterminated quote, an
// unknown field code, a lone "%" at the end or no program.
std::optional<QStringList> expandDesktopEntryExec(const QString& exec, const QStringList& filePaths,
                                                  const DesktopEntryExecContext& context = {});

} // namespace brimwell
