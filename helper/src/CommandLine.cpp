/*
 * Turns the arguments after the two command words into a ParsedArguments, checked against the
 * option lists of one CommandSpec. Flags go into a set and values into a list per option name, so
 * repeats are kept while parsing and judged when a command reads them: optionalValue() refuses a
 * second value, values() hands out the whole list. Value files are read during parsing, so a
 * command gets plain text whichever form was used.
 */
#include "CommandLine.h"

#include "CommandRegistry.h"
#include "HelperError.h"

#include <QFile>
#include <QStringDecoder>

namespace brimwell::helper {

namespace {

const QString kFileSuffix = QStringLiteral("-file");

QString readValueFile(const QString& optionName, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw HelperError(QStringLiteral("Could not read the value of --%1 from %2: %3")
                              .arg(optionName, path, file.errorString()));
    }
    const QByteArray bytes = file.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoding runs when the result is converted to a QString, so hasError() has its answer
    // only after this line. Stateless makes a sequence cut short at the end of the file an error
    // too.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        throw HelperError(QStringLiteral("The value file of --%1 is not valid UTF-8: %2").arg(optionName, path));
    }
    return text;
}

} // namespace

ParsedArguments::ParsedArguments(QString group, QString command)
    : m_group(std::move(group))
    , m_command(std::move(command))
{
}

QString ParsedArguments::commandName() const
{
    return m_group + QLatin1Char(' ') + m_command;
}

bool ParsedArguments::hasFlag(const QString& name) const
{
    return m_flags.contains(name);
}

// An option given with an empty string still counts as given.
bool ParsedArguments::has(const QString& name) const
{
    return m_values.contains(name) || m_flags.contains(name);
}

QString ParsedArguments::value(const QString& name) const
{
    // A repeated option throws in optionalValue() already; an empty string is a value and passes.
    const std::optional<QString> found = optionalValue(name);
    if (!found) {
        throw HelperError(QStringLiteral("Missing option --%1 for %2.").arg(name, commandName()));
    }
    return *found;
}

std::optional<QString> ParsedArguments::optionalValue(const QString& name) const
{
    const auto it = m_values.constFind(name);
    if (it == m_values.constEnd() || it->isEmpty()) {
        return std::nullopt;
    }
    if (it->size() > 1) {
        throw HelperError(QStringLiteral("Option --%1 was given more than once.").arg(name));
    }
    return it->first();
}

QStringList ParsedArguments::values(const QString& name) const
{
    return m_values.value(name);
}

void ParsedArguments::addValue(const QString& name, const QString& value)
{
    m_values[name].append(value);
}

void ParsedArguments::addFlag(const QString& name)
{
    m_flags.insert(name);
}

ParsedArguments parseArguments(const CommandSpec& spec, const QStringList& optionArguments)
{
    ParsedArguments parsed(spec.group, spec.name);
    for (qsizetype i = 0; i < optionArguments.size(); ++i) {
        const QString& argument = optionArguments.at(i);
        if (!argument.startsWith(QLatin1String("--")) || argument.size() == 2) {
            throw HelperError(QStringLiteral("Unexpected argument \"%1\" for %2.").arg(argument, parsed.commandName()));
        }
        const QString name = argument.mid(2);
        // Flags are looked up first: a name listed both ways would take no value.
        if (spec.flags.contains(name)) {
            parsed.addFlag(name);
            continue;
        }
        QString optionName = name;
        bool fromFile = false;
        // The exact name wins over the suffix. With "tags" as a value option, "--tags-file x" is
        // not listed itself, loses its last five characters and is stored under "tags".
        if (!spec.valueOptions.contains(name)) {
            if (name.endsWith(kFileSuffix) && spec.valueOptions.contains(name.chopped(kFileSuffix.size()))) {
                optionName = name.chopped(kFileSuffix.size());
                fromFile = true;
            } else {
                throw HelperError(QStringLiteral("Unknown option %1 for %2.").arg(argument, parsed.commandName()));
            }
        }
        if (i + 1 >= optionArguments.size()) {
            throw HelperError(QStringLiteral("Option %1 needs a value.").arg(argument));
        }
        // Stepping i here keeps the loop from reading the value as an option, even when it begins
        // with "--".
        const QString& value = optionArguments.at(++i);
        parsed.addValue(optionName, fromFile ? readValueFile(optionName, value) : value);
    }
    return parsed;
}

// "a=b=c" gives "a=b" and "c". Either side may come out empty: "=x" gives an empty key.
std::pair<QString, QString> splitKeyValue(const QString& text, const QString& optionName)
{
    const qsizetype at = text.lastIndexOf(QLatin1Char('='));
    if (at < 0) {
        throw HelperError(QStringLiteral("Option --%1 needs a value of the form <path>=<value>: \"%2\"").arg(optionName, text));
    }
    return {text.left(at), text.mid(at + 1)};
}

} // namespace brimwell::helper
