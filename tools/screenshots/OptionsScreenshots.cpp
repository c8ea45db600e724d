#include "OptionsScreenshots.h"

#include "app/AppState.h"
#include "views/DetectedProgramsView.h"
#include "views/OnboardingView.h"
#include "views/OptionsPanelView.h"
#include "views/Palette.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPainter>
#include <QPushButton>
#include <QTextStream>
#include <QThread>
#include <QVBoxLayout>

namespace brimwell {

namespace {

void pause(int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// The window's background behind a card, with a margin around it.
class Backdrop : public QWidget {
public:
    Backdrop()
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(40, 40, 40, 40);
    }
    void hold(QWidget* card)
    {
        layout()->addWidget(card);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, Palette::backgroundTop());
        gradient.setColorAt(1, Palette::backgroundBottom());
        painter.fillRect(rect(), gradient);
    }
};

bool save(QWidget* widget, const QString& folder, const QString& name)
{
    pause(150);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    const bool saved = widget->grab().save(path);
    QTextStream(stdout) << (saved ? "saved " : "could not save ") << path << Qt::endl;
    return saved;
}

} // namespace

bool saveOptionsScreenshots(AppState& state, const QString& folder)
{
    bool ok = true;
    {
        Backdrop backdrop;
        auto* panel = new OptionsPanelView(state);
        panel->setFixedHeight(720);
        backdrop.hold(panel);
        backdrop.show();
        for (OptionsSection section : OptionsPanelView::allSections()) {
            state.setSelectedOptionsSection(section);
            ok &= save(&backdrop, folder, QStringLiteral("options-") + rawValue(section));
        }
        state.setSelectedOptionsSection(OptionsSection::app);
    }
    {
        Backdrop backdrop;
        auto* onboarding = new OnboardingView(state);
        backdrop.hold(onboarding);
        backdrop.show();
        for (int page = 0; page < OnboardingView::pageCount; ++page) {
            ok &= save(&backdrop, folder, QStringLiteral("onboarding-%1").arg(page + 1));
            if (page + 1 < OnboardingView::pageCount) {
                onboarding->forwardButton()->click();
            }
        }
    }
    {
        Backdrop backdrop;
        const QUrl orca = QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/Applications/OrcaSlicer.AppImage"));
        const QUrl prusa = QUrl::fromLocalFile(QStringLiteral("/usr/bin/prusa-slicer"));
        const QUrl lychee = QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/Applications/LycheeSlicer.AppImage"));
        const DetectedMacProgramsSheet sheet{QUuid::createUuid(),
                                             {{QStringLiteral("orca-slicer"), QStringLiteral("OrcaSlicer"), QStringLiteral("FDM"), orca},
                                              {QStringLiteral("prusa-slicer"), QStringLiteral("PrusaSlicer"), QStringLiteral("FDM"), prusa},
                                              {QStringLiteral("prusa-slicer"), QStringLiteral("PrusaSlicer"), QStringLiteral("Resin"), prusa},
                                              {QStringLiteral("lychee-slicer"), QStringLiteral("Lychee Slicer"), QStringLiteral("Resin"), lychee}}};
        auto* view = new DetectedProgramsView(state, sheet);
        backdrop.hold(view);
        backdrop.show();
        ok &= save(&backdrop, folder, QStringLiteral("detected-programs"));
    }
    return ok;
}

} // namespace brimwell
