#pragma once

#include "app/OptionsSection.h"
#include "views/OptionRows.h"
#include "views/OptionsSections.h"

#include <QHash>
#include <QWidget>

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace brimwell {

class AppState;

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
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    QWidget* m_section = nullptr;
    std::optional<OptionsSection> m_shownSection;
};

} // namespace brimwell
