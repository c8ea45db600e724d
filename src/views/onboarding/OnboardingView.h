#pragma once

#include "views/options/OptionRows.h"

#include <QColor>
#include <QPair>
#include <QUrl>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace brimwell {

class AppState;

// The first-run guide: a card of four pages (what the application does, its
// optional companions, the set-up of this computer and the background
// behaviour). Every control acts at once; "Finish Setup" on the last page is
// the only way out and completes the onboarding.
class OnboardingView : public QWidget {
    Q_OBJECT

public:
    static constexpr int pageCount = 4;
    static constexpr int cardWidth = 820;
    static constexpr int cardHeight = 610;

    explicit OnboardingView(AppState& appState, QWidget* parent = nullptr);

    // The accent pair of a page, by index modulo the number of pairs.
    static QPair<QColor, QColor> pageAccents(int pageIndex);
    // The colour of a feature card's symbol.
    static QColor iconTint(const QString& symbol, const QColor& primaryAccent);
    static QString pageTitle(int pageIndex);
    static QString pageSubtitle(int pageIndex);
    // "Step <n> of <m>".
    static QString stepText(int pageIndex);

    int pageIndex() const { return m_pageIndex; }
    QColor primaryAccent() const { return pageAccents(m_pageIndex).first; }
    QColor secondaryAccent() const { return pageAccents(m_pageIndex).second; }
    QPushButton* backButton() const { return m_back; }
    QPushButton* forwardButton() const { return m_forward; }
    QWidget* page() const { return m_page; }
    QWidget* stepDots() const { return m_dots; }

    // Reads every shown value again.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showPage(int index);

    AppState& m_appState;
    int m_pageIndex = 0;
    LiveControls m_live;
    QLabel* m_title = nullptr;
    QLabel* m_step = nullptr;
    QLabel* m_icon = nullptr;
    QWidget* m_dots = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_scrollLayout = nullptr;
    QWidget* m_page = nullptr;
    QPushButton* m_back = nullptr;
    QPushButton* m_forward = nullptr;
};

// The bodies of the four pages: the elements that follow the page header.
namespace OnboardingPages {

QList<QWidget*> introduction(const QColor& primaryAccent);
QList<QWidget*> companions(const QColor& primaryAccent);
QList<QWidget*> setup(AppState& appState, LiveControls& live);
QList<QWidget*> backgroundBehaviour(AppState& appState, LiveControls& live);

} // namespace OnboardingPages

} // namespace brimwell
