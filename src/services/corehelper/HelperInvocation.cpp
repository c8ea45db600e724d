/*
 * Works out which program to start for the Core helper and with which arguments.
 * HelperLocationEnvironment::current gathers the places to look, and resolveHelperInvocation tries
 * them in order: explicit path, bundled helper, then the project run through dotnet. No value
 * comes back when none applies.
 */
#include "HelperInvocation.h"

#include <QDir>
#include <QFileInfo>

namespace brimwell {

namespace {

bool isExecutableFile(const QString& path)
{
    const QFileInfo info(path);
    // Directories can carry the execute permission too, so that test alone would accept them.
    return info.isFile() && info.isExecutable();
}

// Keeps an unset variable apart from one set to an empty string, which qEnvironmentVariable alone
// reports alike.
std::optional<QString> environmentValue(const char* name)
{
    if (!qEnvironmentVariableIsSet(name)) {
        return std::nullopt;
    }
    return qEnvironmentVariable(name);
}

} // namespace

HelperLocationEnvironment HelperLocationEnvironment::current(const QString& bundleHelperPath)
{
    HelperLocationEnvironment environment;
    environment.cliPath = qEnvironmentVariable("BRIMWELL_CLI_PATH");
    environment.bundleHelperPath = bundleHelperPath;
    environment.cliProject = qEnvironmentVariable("BRIMWELL_CLI_PROJECT");
    environment.dotnetRoot = environmentValue("DOTNET_ROOT");
    // __FILE__ is fixed when this is compiled, so the search succeeds only where the source tree
    // still exists at that path.
    environment.projectFile = findHelperProjectFile(QString::fromUtf8(__FILE__));
    return environment;
}

std::optional<HelperInvocation> resolveHelperInvocation(const HelperLocationEnvironment& environment,
                                                        const QStringList& arguments)
{
    // Taken without checking the file, so a wrong path is returned as it is and does not fall
    // through to the choices below.
    if (!environment.cliPath.isEmpty()) {
        return HelperInvocation{environment.cliPath, arguments};
    }
    if (!environment.bundleHelperPath.isEmpty() && isExecutableFile(environment.bundleHelperPath)) {
        return HelperInvocation{environment.bundleHelperPath, arguments};
    }
    const std::optional<QString> project =
        environment.cliProject.isEmpty() ? environment.projectFile : std::optional<QString>(environment.cliProject);
    if (!project) {
        return std::nullopt;
    }
    const std::optional<QString> dotnet = findDotnetExecutable(environment.dotnetRoot);
    if (!dotnet) {
        return std::nullopt;
    }
    // What follows "--" goes to the helper and not to dotnet: the argument "scan" gives run
    // --project <project> -- scan.
    QStringList dotnetArguments{QStringLiteral("run"), QStringLiteral("--project"), *project, QStringLiteral("--")};
    dotnetArguments += arguments;
    return HelperInvocation{*dotnet, dotnetArguments};
}

std::optional<QString> findHelperProjectFile(const QString& sourceFilePath)
{
    QString current = QDir::cleanPath(QFileInfo(sourceFilePath).absoluteFilePath());
    while (current != QLatin1String("/") && !current.isEmpty()) {
        if (QFileInfo(current).fileName() == QLatin1String("src")) {
            const QString candidate = current + QStringLiteral("/Brimwell.Cli/Brimwell.Cli.csproj");
            if (QFileInfo::exists(candidate)) {
                return candidate;
            }
            // The nearest src folder decides; outer folders of the same name are not tried.
            return std::nullopt;
        }
        current = QFileInfo(current).path();
    }
    return std::nullopt;
}

std::optional<QString> findDotnetExecutable(const std::optional<QString>& dotnetRoot)
{
    QStringList candidates;
    if (dotnetRoot) {
        candidates << *dotnetRoot + QStringLiteral("/dotnet");
    }
    candidates << QStringLiteral("/usr/local/share/dotnet/dotnet") << QStringLiteral("/opt/homebrew/bin/dotnet")
               << QStringLiteral("/usr/local/bin/dotnet") << QStringLiteral("/usr/bin/dotnet");
    // The first match wins, so a dotnet under the given root comes before the fixed locations.
    for (const QString& candidate : candidates) {
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace brimwell
