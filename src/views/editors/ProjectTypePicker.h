#pragma once

// The labelled menu that chooses a model's project type. It shows the
// canonical form of what is stored ("", "FDM", "Resin", "CNC") and writes only
// canonical forms, and only when the user picks: a stored value in another
// form stays as stored until then.

#include <QString>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;

namespace brimwell {

class ProjectTypePicker : public QWidget {
    Q_OBJECT

public:
    explicit ProjectTypePicker(const QString& label, QWidget* parent = nullptr);

    // The edited value as stored; setting it never rewrites it.
    void setSelection(const QString& selection);
    QString selection() const { return m_selection; }

    QComboBox* menu() const { return m_menu; }

signals:
    // The user picked an item; `selection` is its canonical value.
    void selectionPicked(const QString& selection);

private:
    QString m_selection;
    QLabel* m_label = nullptr;
    QComboBox* m_menu = nullptr;
};

// The menu items and the values they write, in menu order.
struct ProjectTypeChoice {
    QString title;
    QString value;
};
const QList<ProjectTypeChoice>& projectTypeChoices();

} // namespace brimwell
