#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Brimwell"));
    window.setMinimumSize(1240, 720);
    window.show();
    return app.exec();
}
