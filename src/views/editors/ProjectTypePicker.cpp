/*
 * Fills a combo box from one fixed list of titles and canonical values, and keeps the stored text
 * in m_selection apart from the row on display. Calls to setSelection move the row without
 * touching the text; an activated row replaces the text with its normalized value and announces
 * it.
 */
#include "views/editors/ProjectTypePicker.h"

#include "platform/PopUpMenu.h"
#include "services/library/LibraryRecords.h"
#include "views/style/Palette.h"
#include "views/style/TextStyles.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

namespace brimwell {

const QList<ProjectTypeChoice>& projectTypeChoices()
{
    // "None" must stay first: setSelection falls back to row 0.
    static const QList<ProjectTypeChoice> choices = {
        {QStringLiteral("None"), QString()},
        {QStringLiteral("FDM"), QStringLiteral("FDM")},
        {QStringLiteral("Resin"), QStringLiteral("Resin")},
        {QStringLiteral("CNC"), QStringLiteral("CNC")},
    };
    return choices;
}

ProjectTypePicker::ProjectTypePicker(const QString& label, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_label = new QLabel(label, this);
    m_label->setFont(textStyleFont(TextStyle::callout, QFont::DemiBold));
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::WindowText, Palette::accent());
    m_label->setPalette(palette);
    layout->addWidget(m_label);

    m_menu = new PopUpMenu(this);
    m_menu->setAccessibleName(label);
    for (const ProjectTypeChoice& choice : projectTypeChoices()) {
        m_menu->addItem(choice.title, choice.value);
    }
    m_menu->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(m_menu);

    // Unlike currentIndexChanged, activated also fires when the user picks the row already shown,
    // so that pick too turns a non-canonical text into the canonical one.
    connect(m_menu, QOverload<int>::of(&QComboBox::activated), this, [this](int index) {
        m_selection = normalizedProjectType(m_menu->itemData(index).toString());
        emit selectionPicked(m_selection);
    });
    setSelection(QString());
}

void ProjectTypePicker::setSelection(const QString& selection)
{
    m_selection = selection;
    // findData gives -1 for a value with no row.
    const int index = m_menu->findData(normalizedProjectType(selection));
    // Silences the combo box for listeners connected through menu().
    const QSignalBlocker blocker(m_menu);
    m_menu->setCurrentIndex(index < 0 ? 0 : index);
}

} // namespace brimwell
