// Times the browser's list (visible models) on a generated library of 100,000
// models: a search keystroke, a type filter and each sort mode. Each is set
// against a bare std::stable_sort, in the same run, of the keys that the
// computation has to order (precomputed, so the bare sort pays only for the
// comparisons). Prints every figure and, last, "ratio=<worst ratio>".

#include "platform/Collation.h"
#include "app/rules/VisibleModels.h"
#include "ProgramArguments.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace brimwell;

namespace {

// The search case in `main` looks for "bra", which occurs in Calibration and Bracket. Changing
// these words changes how many models that case finds.
const char* const words[] = {
    "Calibration", "Cube", "Bracket", "Hinge", "Gear", "Spool", "Holder", "Stand", "Clip", "Mount",
    "Vase", "Dragon", "Benchy", "Adapter", "Case", "Lid", "Knob", "Tray", "Hook", "Planter",
    "Organiser", "Rack", "Fan", "Duct", "Shroud", "Cable", "Chain", "Box", "Cover", "Plate",
    "Tool", "Jig", "Fixture", "Clamp", "Wheel", "Pulley", "Spacer", "Washer", "Nut", "Bolt",
};
const char* const authors[] = {"Ada", "Brook", "Cyrus", "Dana", "Elin", "Farouk", "Greta", "Hiro", "Ines", "Jonas"};
const char* const sources[] = {"Local", "printables.example", "thingiverse.example", "makerworld.example", "cults.example"};
// The repeats are weights, since `pick` chooses entries evenly: 3 of 8 are STL, so the type filter
// for STL selects about 37,500 of 100,000 models.
const char* const types[] = {"STL", "STL", "STL", "3MF", "3MF", "OBJ", "STEP", "GCODE"};

// Titles, folders, types and sizes come from one random sequence, so an added or removed draw
// changes everything generated after it.
QList<ModelItem> generateModels(int count)
{
    // The fixed seed repeats the same draws in every run, which keeps the figures comparable. Only
    // the index times shift, because they are counted from the current date.
    QRandomGenerator random(20261214);
    // Taking the list by reference keeps it an array, so std::size can give its length.
    auto pick = [&](const auto& list) {
        return QString::fromLatin1(list[random.bounded(int(std::size(list)))]);
    };
    QStringList folders;
    // The running numbers keep the paths distinct even when the same word is drawn twice. 40
    // parents with 10 children each make 440 folders, and the root entry below brings the list to
    // 441.
    for (int top = 0; top < 40; ++top) {
        const QString parent = QStringLiteral("%1 %2").arg(pick(words)).arg(top);
        folders.append(parent);
        for (int child = 0; child < 10; ++child) {
            folders.append(parent + QStringLiteral("/%1 %2").arg(pick(words)).arg(child));
        }
    }
    folders.append(QString()); // the library root
    // The offsets added below stay under 400 days, so the index times fall within the last 400
    // days and none lies in the future.
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-400);
    QList<ModelItem> models;
    models.reserve(count);
    for (int i = 0; i < count; ++i) {
        ModelItem model;
        model.id = QStringLiteral("model-%1").arg(i);
        model.title = QStringLiteral("%1 %2 %3").arg(pick(words), pick(words)).arg(random.bounded(1000));
        model.author = pick(authors);
        model.folder = folders.at(random.bounded(int(folders.size())));
        model.fileType = pick(types);
        model.fileName = model.title + QLatin1Char('.') + model.fileType.toLower();
        // A model in the library root gets no leading slash.
        model.relativePath = model.folder.isEmpty() ? model.fileName : model.folder + QLatin1Char('/') + model.fileName;
        model.source = pick(sources);
        model.fileSizeBytes = random.bounded(1, 50'000'000);
        model.tags = {pick(words).toLower(), pick(words).toLower()};
        model.indexedAt = base.addSecs(random.bounded(400 * 86400));
        // One model in fifty shares its content with another.
        model.contentHash = QStringLiteral("%1").arg(random.bounded(50) == 0 ? i / 2 : i + count, 64, 16, QLatin1Char('0'));
        models.append(model);
    }
    return models;
}

// Median time in milliseconds of `runs` runs of `work`.
double medianMs(int runs, const std::function<void()>& work)
{
    // There is no untimed first run here; a slow first one is left to the median. `runs` must be
    // at least 1.
    std::vector<double> times;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The returned function refers to `keys` instead of copying them, so the vector must outlive it
// and stay unchanged while it is in use. `less` is copied.
template <typename Key, typename Less>
std::function<void()> bareStableSort(const std::vector<Key>& keys, Less less)
{
    return [&keys, less] {
        // Sorts positions, not the keys, so the keys keep their generated order. The positions are
        // built anew in each call; reusing them would hand later runs an already sorted list.
        std::vector<qsizetype> order(keys.size());
        for (size_t i = 0; i < order.size(); ++i) {
            order[i] = qsizetype(i);
        }
        std::stable_sort(order.begin(), order.end(),
                         [&](qsizetype a, qsizetype b) { return less(keys[size_t(a)], keys[size_t(b)]); });
    };
}

// Times `work` and `bare` alternately (so that load from elsewhere on the
// machine hits both alike) and gives their median times in milliseconds.
std::pair<double, double> medianPairMs(int runs, const std::function<void()>& work, const std::function<void()>& bare)
{
    std::vector<double> workTimes;
    std::vector<double> bareTimes;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        bare();
        bareTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
        // Restarting here keeps the storing of the bare time out of the work's time.
        timer.restart();
        work();
        workTimes.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(workTimes.begin(), workTimes.end());
    std::sort(bareTimes.begin(), bareTimes.end());
    // The two medians are taken separately, so they may come from different rounds.
    return {workTimes[workTimes.size() / 2], bareTimes[bareTimes.size() / 2]};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ProgramArguments arguments(QStringLiteral("The browser's visible list (search, filter, sorts) against a bare stable sort."));
    arguments.addPositional(QStringLiteral("models"), QStringLiteral("How many models (default 100000)."), QStringLiteral("[models]"));
    arguments.process(app);
    const int count = arguments.count(0, 100000);
    const QList<ModelItem> models = generateModels(count);
    const LibraryCollator collator;

    // The bare limits: the keys each order compares, built before timing.
    std::vector<QCollatorSortKey> titleKeys;
    std::vector<qint64> timeKeys;
    std::vector<qint64> sizeKeys;
    // What the group order compares: the folder first, then the title, and the file name only when
    // both are equal.
    struct GroupKey {
        QCollatorSortKey folder;
        QCollatorSortKey title;
        QCollatorSortKey fileName;
    };
    std::vector<GroupKey> groupKeys;
    // Every model gets a key in every list, so each bare sort orders the whole library, whatever
    // the query it is set against leaves out.
    for (const ModelItem& model : models) {
        titleKeys.push_back(collator.sortKey(model.title));
        timeKeys.push_back(model.indexedAt.toMSecsSinceEpoch());
        sizeKeys.push_back(model.fileSizeBytes);
        groupKeys.push_back({collator.sortKey(groupFolderKey(model.folder)), collator.sortKey(model.title),
                             collator.sortKey(model.fileName)});
    }
    auto keyLess = [](const QCollatorSortKey& a, const QCollatorSortKey& b) { return a.compare(b) < 0; };
    const auto bareTitle = bareStableSort(titleKeys, keyLess);
    // std::greater puts the largest value first, so the newest time leads here and the largest
    // file in the next sort.
    const auto bareNewest = bareStableSort(timeKeys, std::greater<qint64>());
    const auto bareSize = bareStableSort(sizeKeys, std::greater<qint64>());
    const auto bareGroup = bareStableSort(groupKeys, [](const GroupKey& a, const GroupKey& b) {
        if (int c = a.folder.compare(b.folder); c != 0) {
            return c < 0;
        }
        if (int c = a.title.compare(b.title); c != 0) {
            return c < 0;
        }
        return a.fileName.compare(b.fileName) < 0;
    });

    // One measured query with the bare sort it is compared to. `bare` still refers to the key
    // vectors above, which must therefore live as long as the cases.
    struct Case {
        const char* name;
        LibraryViewQuery query;
        std::function<void()> bare;
    };
    std::vector<Case> cases;
    {
        LibraryViewQuery query;
        // The limit remains a title sort of all the models although the search shows fewer, so
        // this ratio sets filtering plus a smaller sort against a full sort.
        query.searchText = QStringLiteral("bra"); // the third keystroke of "bracket"
        cases.push_back({"search keystroke (title sort)", query, bareTitle});
    }
    {
        LibraryViewQuery query;
        query.selectedTypeFilters = {QStringLiteral("STL")};
        cases.push_back({"type filter (title sort)", query, bareTitle});
    }
    const std::pair<const char*, std::pair<SortMode, std::function<void()>>> modes[] = {
        {"sort title", {SortMode::title, bareTitle}},
        {"sort newest", {SortMode::newest, bareNewest}},
        {"sort size", {SortMode::size, bareSize}},
        {"sort group", {SortMode::group, bareGroup}},
    };
    // These queries set nothing but the sort mode, so no search text or type filter is added to
    // what the sort costs.
    for (const auto& [name, mode] : modes) {
        LibraryViewQuery query;
        query.sortMode = mode.first;
        cases.push_back({name, query, mode.second});
    }

    std::printf("models=%d\n", count);
    double worst = 0;
    // An optional breakdown that times two steps by themselves. It has no influence on the cases
    // below or on the final ratio.
    if (qEnvironmentVariableIsSet("BENCH_PARTS")) {
        const QString search = QStringLiteral("bra");
        std::printf("search scan only ms=%.2f\n", medianMs(7, [&] {
                        qsizetype n = 0;
                        for (const ModelItem& m : models) {
                            n += modelMatchesSearch(m, search);
                        }
                    }));
        // The bare sorts get their title keys ready-made; this shows what building them costs.
        // Reserving first keeps the growth of the vector out of the time.
        std::printf("title keys only ms=%.2f\n", medianMs(7, [&] {
                        std::vector<QCollatorSortKey> keys;
                        keys.reserve(size_t(models.size()));
                        for (const ModelItem& m : models) {
                            keys.push_back(collator.sortKey(m.title));
                        }
                    }));
    }
    // Selects cases by the start of their name: "sort" runs the four sort modes, "search" just the
    // keystroke. If no name matches, no case runs and the last line reads ratio=0.00.
    const QByteArray only = qgetenv("BENCH_ONLY");
    for (const Case& c : cases) {
        if (!only.isEmpty() && !QByteArray(c.name).startsWith(only)) {
            continue;
        }
        // Set by each timed run; the value printed is that of the last one.
        size_t shown = 0;
        const auto [ms, bare] = medianPairMs(9, [&] { shown = visibleModelIndices(models, c.query).size(); }, c.bare);
        // 1.0 would mean that the list takes as long as the bare sort alone. With ratios of 1.2,
        // 0.8 and 2.5, the last line reports 2.50.
        const double ratio = ms / bare;
        worst = std::max(worst, ratio);
        // Copying the models out as a list of records costs extra; shown for reference.
        const double copyMs = medianMs(3, [&] { visibleModels(models, c.query); });
        std::printf("%-32s shown=%-7zu ms=%8.2f  bare=%7.2f  ratio=%.2f  (as copied records: ms=%.2f)\n", c.name, shown,
                    ms, bare, ratio, copyMs);
    }
    std::printf("ratio=%.2f\n", worst);
    return 0;
}
