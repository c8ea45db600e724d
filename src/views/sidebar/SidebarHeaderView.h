#pragma once

#include <QWidget>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QSpacerItem;
class QToolButton;
class QVBoxLayout;

namespace brimwell {

class AppState;

// The top of the sidebar: the application icon, its name and the number of
// loaded models, with the Collapse Sidebar button above them; collapsed, the
// icon alone.
class SidebarHeaderView : public QWidget {
    Q_OBJECT

public:
    explicit SidebarHeaderView(AppState& appState, QWidget* parent = nullptr);

    QToolButton* collapseButton() const { return m_collapseButton; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* countLabel() const { return m_count; }
    QWidget* iconView() const { return m_icon; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppState& m_appState;
    QWidget* m_topRow = nullptr;
    QToolButton* m_collapseButton = nullptr;
    QWidget* m_icon = nullptr;
    QWidget* m_texts = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_count = nullptr;
    QBoxLayout* m_identity = nullptr;
    QVBoxLayout* m_stack = nullptr;
};

// The bottom of the sidebar: Options at the leading end and Refresh at the
// trailing end (side by side when collapsed).
class SidebarToolbarView : public QWidget {
    Q_OBJECT

public:
    explicit SidebarToolbarView(AppState& appState, QWidget* parent = nullptr);

    QToolButton* optionsButton() const { return m_options; }
    QToolButton* refreshButton() const { return m_refresh; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppState& m_appState;
    QToolButton* m_options = nullptr;
    QToolButton* m_refresh = nullptr;
    QHBoxLayout* m_row = nullptr;
    QSpacerItem* m_space = nullptr;
};

} // namespace brimwell
