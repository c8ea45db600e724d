#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace brimwell {

// Which program to start for one command, and with which arguments (the
// program name not included).
struct HelperInvocation {
    QString executable;
    QStringList arguments;

    bool operator==(const HelperInvocation&) const = default;
};

// What finding the helper looks at; read afresh for every command.
struct HelperLocationEnvironment {
    QString cliPath;                     // BRIMWELL_CLI_PATH
    QString bundleHelperPath;            // the helper inside the installed tree
    QString cliProject;                  // BRIMWELL_CLI_PROJECT
    std::optional<QString> dotnetRoot;   // DOTNET_ROOT, when set (even empty)
    std::optional<QString> projectFile;  // the development project file, when one was found

    // The process environment now, with the given bundle helper path and the
    // project file found from this source file's location.
    static HelperLocationEnvironment current(const QString& bundleHelperPath);
};

// In order: the BRIMWELL_CLI_PATH override (unchecked); the bundle helper when it
// is an executable file; else the helper's project run through the dotnet host.
// No value when none of them is available.
std::optional<HelperInvocation> resolveHelperInvocation(const HelperLocationEnvironment& environment,
                                                        const QStringList& arguments);

// The development fallback: walks up from `sourceFilePath` to the nearest folder
// named "src" and gives src/Brimwell.Cli/Brimwell.Cli.csproj when that file exists.
std::optional<QString> findHelperProjectFile(const QString& sourceFilePath);

// The first executable among $DOTNET_ROOT/dotnet (when the variable is set) and
// the usual install places of the dotnet host.
std::optional<QString> findDotnetExecutable(const std::optional<QString>& dotnetRoot);

} // namespace brimwell
