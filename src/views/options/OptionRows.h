#pragma once

#include "services/library/AppSettings.h"

#include <QAbstractButton>
#include <QIcon>
#include <QPushButton>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace brimwell {

class AppState;

// A two-way binding of a control to one value: read when the control is
// redrawn, written when the user changes the control.
template <typename T>
struct Binding {
    std::function<T()> get;
    std::function<void(const T&)> set;
};
using BoolBinding = Binding<bool>;
using TextBinding = Binding<QString>;

// A binding to one property of the settings: writing assigns it, which saves
// the settings file at once.
BoolBinding settingBinding(AppState& appState, bool (AppSettings::*get)() const, void (AppSettings::*set)(bool));
TextBinding settingBinding(AppState& appState, QString (AppSettings::*get)() const,
                           void (AppSettings::*set)(const QString&));

// The redraws of a panel's controls: each control registers how it reads its
// value again; the panel runs them all whenever the controller or the
// settings announce a change. Controls are updated without reporting the
// update back as a user change.
class LiveControls {
public:
    void add(std::function<void()> refresh) { m_refreshers.push_back(std::move(refresh)); }
    void refreshAll() const;
    // Runs `refresh` whenever any published property of the controller or of
    // its settings changes, while `owner` exists.
    static void observe(AppState& appState, QObject* owner, std::function<void()> refresh);

private:
    QList<std::function<void()>> m_refreshers;
};

// Calls a function whenever one of the signals connected to `fire` is sent.
class ChangeRelay : public QObject {
    Q_OBJECT

public:
    ChangeRelay(std::function<void()> action, QObject* parent)
        : QObject(parent)
        , m_action(std::move(action))
    {
    }

public Q_SLOTS:
    void fire() { m_action(); }

private:
    std::function<void()> m_action;
};

// A switch-style toggle: a rounded track with a knob, accent-coloured when on.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A small indeterminate spinner, turning while it is shown.
class ActivitySpinner : public QWidget {
    Q_OBJECT

public:
    explicit ActivitySpinner(int size = 14, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    int m_size;
    int m_angle = 0;
    int m_timer = 0;
};

// A standard button that can show a small spinner in place of its symbol
// (with a text of its own) or of its whole label, while the work it started runs.
class BusyButton : public QPushButton {
    Q_OBJECT

public:
    BusyButton(const QString& title, const QString& symbol, QWidget* parent = nullptr);
    // `busyText` empty: the spinner alone replaces the label.
    void setBusy(bool busy, const QString& busyText = QString());
    bool isBusy() const { return m_timer != 0; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void drawSpinner();

    QString m_title;
    QIcon m_icon;
    int m_timer = 0;
    int m_angle = 0;
};

// A picker entry: the title shown and the value it selects.
struct PickerOption {
    QString title;
    QString value;
};

// The row kinds the options panel and the onboarding pages are built from.
namespace OptionRows {

// Title on the left, a switch on the right in a 52-point frame.
QWidget* toggleRow(const QString& title, BoolBinding binding, LiveControls& live, bool enabled = true);
// Title on the left, a pop-up picker of `width` points on the right.
QWidget* menuPickerRow(const QString& title, TextBinding binding, const QList<PickerOption>& options,
                       LiveControls& live, int width = 178);
// Title above a segmented control.
QWidget* segmentedPickerRow(const QString& title, TextBinding binding, const QList<PickerOption>& options,
                            LiveControls& live);
// A caption title above the path (two lines at most, shortened in the middle)
// and a folder button with the help text "Choose".
QWidget* pathRow(const QString& title, std::function<QString()> path, std::function<void()> action,
                 LiveControls& live);
// The same row with `button` (named after the title, running `action`) in
// place of the folder button.
QWidget* pathRow(const QString& title, std::function<QString()> path, QPushButton* button,
                 std::function<void()> action, LiveControls& live);
// A borderless button showing only a symbol, the whole frame clickable.
QPushButton* iconButton(const QString& symbol, int width, int height, const QString& helpText = QString());
// A standard button with a title and a symbol.
QPushButton* standardButton(const QString& title, const QString& symbol);
// Rows under an optional heading, 13 points apart.
QWidget* optionsGroup(const std::optional<std::pair<QString, QString>>& heading, const QList<QWidget*>& rows);
// Wrapping text in a style and colour.
QLabel* wrappingText(const QString& text, const QFont& font, const QColor& colour);
// A line of secondary callout text that wraps.
QLabel* secondaryNote(const QString& text);
// A rounded-border text field whose every edit writes the binding; masked
// when `secure`.
QWidget* textField(const QString& placeholder, TextBinding binding, LiveControls& live, bool secure = false);
// A label whose text, colour and font follow a function of the state.
QLabel* liveLabel(std::function<QString()> text, const QFont& font, const QColor& colour, LiveControls& live);
// The text a path row shows for a program slot: the path, or "Not set" when empty.
QString programPathText(const QString& path);

} // namespace OptionRows

} // namespace brimwell
