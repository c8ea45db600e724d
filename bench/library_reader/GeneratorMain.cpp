// Writes a benchmark library: bench_library_generator <library root> [models]
// The database goes to <library root>/.brimwell/brimwell.db.

#include "LibraryDatabaseGenerator.h"
#include "ProgramArguments.h"

#include <QCoreApplication>

#include <cstdio>

// Exits with 2 when no library folder is given. The model count is positional 1 because the folder
// takes position 0. Any database already at the target path is replaced, since the generator
// removes it first. The seed and the kind of thumbnails are left to the defaults in the
// generator's declaration, so runs with the same count use the same settings.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    brimwell::ProgramArguments arguments(QStringLiteral("Writes a benchmark library database to <library root>/.brimwell/brimwell.db."));
    arguments.addPositional(QStringLiteral("library"), QStringLiteral("The library folder."), QStringLiteral("<library root>"));
    arguments.addPositional(QStringLiteral("models"), QStringLiteral("How many models (default 100000)."), QStringLiteral("[models]"));
    arguments.process(app);
    if (arguments.positionals().isEmpty()) {
        std::fprintf(stderr, "bench_library_generator: the library folder is missing (see --help)\n");
        return 2;
    }
    const QString root = arguments.positionals().at(0);
    const int models = arguments.count(1, 100000);
    brimwell::bench::generateLibraryDatabase(root + "/.brimwell/brimwell.db", models);
    std::printf("wrote %d models to %s/.brimwell/brimwell.db\n", models, qPrintable(root));
    return 0;
}
