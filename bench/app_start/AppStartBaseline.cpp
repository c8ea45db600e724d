// The bare limit of the start-up benchmark: an empty Qt Widgets program that
// shows one window and, once it is painted, reads the library's rows with the
// bare sqlite3 loop. Prints "rss_kb=<resident size with the window shown>",
// then "ready" when the rows are read.
//
//   bench_app_start_baseline <database>

#include "LibraryLoadMeasures.h"

#include <QApplication>
#include <QPaintEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class EmptyWindow : public QWidget {
public:
    explicit EmptyWindow(QString database)
        : m_database(std::move(database))
    {
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QWidget::paintEvent(event);
        if (m_painted) {
            return;
        }
        m_painted = true;
        QTimer::singleShot(0, this, [this] {
            std::printf("rss_kb=%llu\n", static_cast<unsigned long long>(brimwell::bench::procStatusKilobytes("VmRSS:")));
            const quint64 touched = brimwell::bench::bareRead(m_database);
            std::printf("ready %llu\n", static_cast<unsigned long long>(touched));
            std::fflush(stdout);
        });
    }

private:
    QString m_database;
    bool m_painted = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_app_start_baseline <database>\n");
        return 2;
    }
    EmptyWindow window(QString::fromLocal8Bit(argv[1]));
    window.resize(1240, 760);
    window.show();
    return app.exec();
}
