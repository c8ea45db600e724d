// Writes a benchmark library: bench_library_generator <library root> [models]
// The database goes to <library root>/.brimwell/brimwell.db.

#include "LibraryDatabaseGenerator.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: bench_library_generator <library root> [models, default 100000]\n");
        return 2;
    }
    const int models = args.size() > 2 ? args.at(2).toInt() : 100000;
    brimwell::bench::generateLibraryDatabase(args.at(1) + "/.brimwell/brimwell.db", models);
    std::printf("wrote %d models to %s/.brimwell/brimwell.db\n", models, qPrintable(args.at(1)));
    return 0;
}
