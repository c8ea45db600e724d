#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace brimwell::helper {

struct CommandSpec;

// The options of one command line, after the two command words. Option names
// are kept without their leading "--".
//
// Rules:
// - An option named as a flag by the command takes no value.
// - Every other option takes the next argument as its value, whatever it looks
//   like (a value may itself begin with "--").
// - Any value option "--<name> <value>" may instead arrive as
//   "--<name>-file <path>", the file holding exactly the value's UTF-8 bytes
//   (the application does this for long values). Both forms may be mixed for a
//   repeated option; the order of appearance is kept.
class ParsedArguments {
public:
    ParsedArguments() = default;
    ParsedArguments(QString group, QString command);

    // "library scan".
    QString commandName() const;
    const QString& group() const { return m_group; }
    const QString& command() const { return m_command; }

    bool hasFlag(const QString& name) const;
    bool has(const QString& name) const;

    // The value of a single-valued option; throws when it is missing or repeated.
    QString value(const QString& name) const;
    // The value when given (throws when repeated).
    std::optional<QString> optionalValue(const QString& name) const;
    // Every value of a repeatable option, in order (empty when absent).
    QStringList values(const QString& name) const;

    void addValue(const QString& name, const QString& value);
    void addFlag(const QString& name);

private:
    QString m_group;
    QString m_command;
    QHash<QString, QStringList> m_values;
    QSet<QString> m_flags;
};

// Parses the arguments that follow the two command words. Throws HelperError
// for an unknown option, a value option without its value, or an unreadable
// value file.
ParsedArguments parseArguments(const CommandSpec& spec, const QStringList& optionArguments);

// Splits "key=value" at the LAST "=" (keys may hold "=", values never do).
// Throws HelperError naming `optionName` when there is no "=".
std::pair<QString, QString> splitKeyValue(const QString& text, const QString& optionName);

} // namespace brimwell::helper
