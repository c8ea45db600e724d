#pragma once

#include "app/rules/OptionsSection.h"
#include "views/options/OptionRows.h"
#include "views/options/OptionsSections.h"

#include <QHash>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace brimwell {

class AppState;

// What the options card shows above the section for a status text: a request
// to set a program here ("Configure your FDM slicer in Options."), which the
// card itself would otherwise cover; empty for any other text.
QString optionsNoticeText(const QString& statusText);

// The options card: a column of section buttons on the left and, on the
// right, a scrolling area with the close button and the selected section's
// controls. Every control writes its setting or calls the controller at
// once; closing saves and discards nothing. The Support section's form lives
// as long as the card.
class OptionsPanelView : public QWidget {
    Q_OBJECT

public:
    static constexpr int cardWidth = 660;
    static constexpr int sectionColumnWidth = 152;

    explicit OptionsPanelView(AppState& appState, QWidget* parent = nullptr);

    static QString title(OptionsSection section);
    static QString symbol(OptionsSection section);
    static QList<OptionsSection> allSections();

    SupportForm& supportForm() { return m_form; }
    QPushButton* sectionButton(OptionsSection section) const { return m_sectionButtons.value(section); }
    QPushButton* closeButton() const { return m_closeButton; }
    // The shown section's content.
    QWidget* sectionContent() const { return m_section; }
    QScrollArea* contentArea() const { return m_scroll; }
    // The request to set something here, beside the close button; hidden when there is none.
    QLabel* notice() const { return m_notice; }
    // Reads every shown value again.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showSelectedSection();
    void styleSectionButtons();

    AppState& m_appState;
    SupportForm m_form;
    LiveControls m_live;
    QHash<OptionsSection, QPushButton*> m_sectionButtons;
    QPushButton* m_closeButton = nullptr;
    QLabel* m_notice = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QWidget* m_section = nullptr;
    std::optional<OptionsSection> m_shownSection;
};

} // namespace brimwell
