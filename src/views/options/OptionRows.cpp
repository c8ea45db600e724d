/*
 * Builds the rows, buttons and text fields of the option views and keeps them in step with the
 * values behind them. A builder that takes a LiveControls fills its widget once and registers a
 * function that reads the value again; refreshAll runs these functions in the order they were
 * added. User input travels the other way, through the binding's setter, and the toggle and picker
 * rows then read the value back. LiveControls::observe links change signals of the application
 * state and settings to a refresh. Bindings and refresh functions hold plain pointers, so the
 * settings and widgets must still exist whenever they are called.
 */
#include "views/options/OptionRows.h"

#include "app/state/AppState.h"
#include "platform/PopUpMenu.h"
#include "views/style/ElidedLabel.h"
#include "views/style/PathLabel.h"
#include "views/style/Palette.h"
#include "views/style/SystemSymbol.h"
#include "views/style/TextStyles.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace brimwell {

// The member function pointers are called on the settings object at each read or write, so the
// binding holds no copy of the value. The types of the getter and setter decide between this
// overload and the one for text.
BoolBinding settingBinding(AppState& appState, bool (AppSettings::*get)() const, void (AppSettings::*set)(bool))
{
    AppSettings* settings = &appState.settings();
    return {[settings, get] { return (settings->*get)(); },
            [settings, set](const bool& value) { (settings->*set)(value); }};
}

TextBinding settingBinding(AppState& appState, QString (AppSettings::*get)() const,
                           void (AppSettings::*set)(const QString&))
{
    AppSettings* settings = &appState.settings();
    return {[settings, get] { return (settings->*get)(); },
            [settings, set](const QString& value) { (settings->*set)(value); }};
}

void LiveControls::refreshAll() const
{
    for (const auto& refresh : m_refreshers) {
        refresh();
    }
}

// Finds the signals at run time, so a new signal in either class is picked up without a change
// here as long as its name ends with "Changed". A signal with another ending does not cause a
// refresh.
void LiveControls::observe(AppState& appState, QObject* owner, std::function<void()> refresh)
{
    auto* relay = new ChangeRelay(std::move(refresh), owner);
    // The slot is looked up by its text, which the compiler does not check, so renaming fire() in
    // the relay means changing this string too. As it takes no arguments, it can be connected to
    // signals with any parameters.
    const QMetaMethod fire = relay->metaObject()->method(relay->metaObject()->indexOfSlot("fire()"));
    for (QObject* source : {static_cast<QObject*>(&appState), static_cast<QObject*>(&appState.settings())}) {
        const QMetaObject* meta = source->metaObject();
        // Method indexes include inherited ones, with those of QObject first. Starting after them
        // leaves out objectNameChanged, which would otherwise match the name test.
        for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal && method.name().endsWith("Changed")) {
                QObject::connect(source, method, relay, fire);
            }
        }
    }
}

// ---- ToggleSwitch

ToggleSwitch::ToggleSwitch(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

QSize ToggleSwitch::sizeHint() const
{
    return {38, 22};
}

void ToggleSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The track keeps its size of 38 by 22 and is centred in whatever space the widget has. In the
    // 52 wide switch of a toggle row it starts at x = 7.
    const QRectF track = QRectF(0, 0, 38, 22).translated((width() - 38) / 2.0, (height() - 22) / 2.0);
    QColor trackColour = isChecked() ? Palette::accent() : QColor(255, 255, 255, 46);
    if (!isEnabled()) {
        trackColour.setAlphaF(trackColour.alphaF() * 0.45);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColour);
    painter.drawRoundedRect(track, 11, 11);
    const qreal knob = 18;
    // The knob keeps 2 pixels from the track's edge: for a track from 7 to 45 it sits at x = 9
    // when off and at 45 - 18 - 2 = 25 when on.
    const qreal x = isChecked() ? track.right() - knob - 2 : track.left() + 2;
    painter.setBrush(isEnabled() ? QColor(Qt::white) : QColor(200, 200, 200));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

// ---- ActivitySpinner

ActivitySpinner::ActivitySpinner(int size, QWidget* parent)
    : QWidget(parent)
    , m_size(size)
{
    setFixedSize(size, size);
}

QSize ActivitySpinner::sizeHint() const
{
    return {m_size, m_size};
}

void ActivitySpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half of the 2 pixel pen falls outside the ellipse, so the area is inset by that and a little
    // more to keep the ring from being cut off at the edge.
    const QRectF area = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    QPen faint(QColor(255, 255, 255, 50), 2);
    painter.setPen(faint);
    painter.drawEllipse(area);
    QPen arc(QColor(255, 255, 255, 220), 2, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(arc);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise. The negative start makes the
    // growing angle turn clockwise, and the arc spans 100 degrees.
    painter.drawArc(area, -m_angle * 16, 100 * 16);
}

// The timer runs only while the spinner is shown. The test for 0 keeps a repeated show event from
// starting a second timer, whose predecessor could then no longer be stopped.
void ActivitySpinner::showEvent(QShowEvent*)
{
    if (m_timer == 0) {
        m_timer = startTimer(50);
    }
}

void ActivitySpinner::hideEvent(QHideEvent*)
{
    if (m_timer != 0) {
        killTimer(m_timer);
        m_timer = 0;
    }
}

void ActivitySpinner::timerEvent(QTimerEvent*)
{
    // Twelve steps of 30 degrees at 50 ms each make one turn in about 600 ms.
    m_angle = (m_angle + 30) % 360;
    update();
}

// ---- BusyButton

BusyButton::BusyButton(const QString& title, const QString& symbol, QWidget* parent)
    : QPushButton(title, parent)
    , m_title(title)
    , m_icon(symbol.isEmpty() ? QIcon() : tintedSystemSymbol(symbol, Qt::white))
{
    setIcon(m_icon);
    setFont(textStyleFont(TextStyle::callout));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setAccessibleName(title);
}

// May be called again while busy, for example with a new text: the running timer is kept and the
// spinner does not start over. Ending the busy state brings back the title and icon given at
// construction. The button is not disabled here, so blocking further clicks is up to the caller.
void BusyButton::setBusy(bool busy, const QString& busyText)
{
    if (busy) {
        setText(busyText);
        if (m_timer == 0) {
            m_timer = startTimer(60);
        }
        // Draws the first frame at once, as the normal icon would otherwise stay until the timer
        // fires after 60 ms.
        drawSpinner();
    } else {
        if (m_timer != 0) {
            killTimer(m_timer);
            m_timer = 0;
        }
        setText(m_title);
        setIcon(m_icon);
    }
}

void BusyButton::timerEvent(QTimerEvent*)
{
    m_angle = (m_angle + 30) % 360;
    drawSpinner();
}

void BusyButton::drawSpinner()
{
    const qreal ratio = devicePixelRatioF();
    // The pixmap is made in device pixels but drawn in logical ones: at a ratio of 2 it holds 32
    // by 32 pixels, and the coordinates below still run from 0 to 16.
    QPixmap pixmap(QSize(16, 16) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(2, 2, 12, 12);
    painter.setPen(QPen(QColor(255, 255, 255, 50), 2));
    painter.drawEllipse(area);
    painter.setPen(QPen(QColor(255, 255, 255, 220), 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawArc(area, -m_angle * 16, 100 * 16);
    // Painting has to end before the icon takes the pixmap, which must not be shared while a
    // painter is active on it.
    painter.end();
    QIcon icon;
    // The disabled look would grey the spinner out; it shows the same frame.
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Disabled);
    setIcon(icon);
}

namespace OptionRows {

namespace {

QLabel* rowTitle(const QString& title, QWidget* parent)
{
    auto* label = new QLabel(title, parent);
    label->setFont(textStyleFont(TextStyle::callout));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: white;"));
    // At most two lines.
    label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * 2 + 2);
    return label;
}

// The form #AARRGGBB keeps the alpha part, which the default name() would drop, so translucent
// colours stay translucent in the style sheets.
QString colourName(const QColor& colour)
{
    return colour.name(QColor::HexArgb);
}

} // namespace

// Both halves of the binding may be missing: without a getter the switch reads as off, and without
// a setter a click is undone at once.
QWidget* toggleRow(const QString& title, BoolBinding binding, LiveControls& live, bool enabled)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("toggleRow"));
    row->setMinimumHeight(28);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(rowTitle(title, row), 1);
    layout->addSpacing(18);
    auto* toggle = new ToggleSwitch(row);
    toggle->setAccessibleName(title);
    toggle->setFixedWidth(52);
    toggle->setEnabled(enabled);
    layout->addWidget(toggle, 0, Qt::AlignRight | Qt::AlignVCenter);
    if (!enabled) {
        row->setEnabled(false);
    }
    auto refresh = [toggle, get = binding.get] {
        // Setting the switch in code also emits toggled, which would write the value back and call
        // this function again, so signals are blocked meanwhile.
        const QSignalBlocker block(toggle);
        toggle->setChecked(get ? get() : false);
        toggle->update();
    };
    if (binding.set) {
        QObject::connect(toggle, &QAbstractButton::toggled, toggle, [set = binding.set, refresh](bool on) {
            set(on);
            // The switch shows what the value now is, which the write may have refused.
            refresh();
        });
    } else {
        // Bound to nothing: the switch stays as it is read.
        QObject::connect(toggle, &QAbstractButton::toggled, toggle, [refresh](bool) { refresh(); });
    }
    refresh();
    live.add(refresh);
    return row;
}

// Unlike the toggle row, this needs both halves of the binding, as they are called without a test.
// Options are matched by their value, not by their title.
QWidget* menuPickerRow(const QString& title, TextBinding binding, const QList<PickerOption>& options,
                       LiveControls& live, int width)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("menuPickerRow"));
    row->setMinimumHeight(30);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(rowTitle(title, row), 1);
    layout->addSpacing(18);
    auto* picker = new PopUpMenu(row);
    picker->setAccessibleName(title);
    picker->setFixedWidth(width);
    picker->setFont(textStyleFont(TextStyle::callout));
    for (const PickerOption& option : options) {
        picker->addItem(option.title, option.value);
    }
    layout->addWidget(picker, 0, Qt::AlignRight | Qt::AlignVCenter);
    auto refresh = [picker, get = binding.get] {
        const QSignalBlocker block(picker);
        // A stored text that no item has selects nothing.
        picker->setCurrentIndex(picker->findData(get()));
    };
    QObject::connect(picker, &QComboBox::activated, picker, [picker, set = binding.set, refresh](int index) {
        set(picker->itemData(index).toString());
        // Reading back returns the picker to the stored value if the setter did not take the
        // chosen one.
        refresh();
    });
    refresh();
    live.add(refresh);
    return row;
}

QWidget* segmentedPickerRow(const QString& title, TextBinding binding, const QList<PickerOption>& options,
                            LiveControls& live)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("segmentedPickerRow"));
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    layout->addWidget(rowTitle(title, row));
    auto* segments = new QWidget(row);
    // The style sheet below selects the frame by this name, so the two must be changed together.
    segments->setObjectName(QStringLiteral("segments"));
    segments->setAccessibleName(title);
    segments->setStyleSheet(
        QStringLiteral("QWidget#segments { background: rgba(255,255,255,0.07); border: 1px solid rgba(255,255,255,0.13);"
                       " border-radius: 6px; }"
                       "QPushButton { color: white; background: transparent; border: none; border-radius: 5px;"
                       " padding: 4px 10px; }"
                       "QPushButton:checked { background: rgba(255,255,255,0.20); }"));
    auto* segmentLayout = new QHBoxLayout(segments);
    segmentLayout->setContentsMargins(2, 2, 2, 2);
    segmentLayout->setSpacing(2);
    auto* group = new QButtonGroup(segments);
    // The stored value decides which segment is checked, not the group. An exclusive group would
    // refuse to uncheck its last checked button, so a value that matches no option could not be
    // shown as an empty selection.
    group->setExclusive(false);
    QList<QPushButton*> buttons;
    for (const PickerOption& option : options) {
        auto* button = new QPushButton(option.title, segments);
        button->setCheckable(true);
        button->setFont(textStyleFont(TextStyle::callout));
        button->setProperty("value", option.value);
        segmentLayout->addWidget(button, 1);
        group->addButton(button);
        buttons << button;
    }
    layout->addWidget(segments);
    auto refresh = [buttons, get = binding.get] {
        const QString value = get();
        for (QPushButton* button : buttons) {
            const QSignalBlocker block(button);
            button->setChecked(button->property("value").toString() == value);
        }
    };
    QObject::connect(group, &QButtonGroup::buttonClicked, segments, [set = binding.set, refresh](QAbstractButton* button) {
        set(button->property("value").toString());
        // The click has already flipped the button. Reading back checks it again if it was the
        // selected one, and unchecks the segment chosen before if the value changed.
        refresh();
    });
    refresh();
    live.add(refresh);
    return row;
}

QWidget* pathRow(const QString& title, std::function<QString()> path, std::function<void()> action, LiveControls& live)
{
    auto* button = new QPushButton;
    button->setObjectName(QStringLiteral("chooseButton"));
    button->setIcon(tintedSystemSymbol(QStringLiteral("folder"), Qt::white));
    button->setToolTip(QStringLiteral("Choose"));
    button->setMinimumSize(30, 28);
    return pathRow(title, std::move(path), button, std::move(action), live);
}

// The row becomes the parent of the button passed in, and its accessible name is replaced by the
// row's title. Both path and action must be callable, since neither is tested.
QWidget* pathRow(const QString& title, std::function<QString()> path, QPushButton* button, std::function<void()> action,
                 LiveControls& live)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("pathRow"));
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* heading = new QLabel(title, row);
    heading->setFont(textStyleFont(TextStyle::caption, QFont::DemiBold));
    heading->setStyleSheet(QStringLiteral("color: %1;").arg(colourName(Palette::secondaryText())));
    layout->addWidget(heading);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    auto* shown = new PathLabel(row);
    shown->setObjectName(QStringLiteral("pathText"));
    shown->setFont(textStyleFont(TextStyle::callout));
    shown->setColour(Qt::white);
    line->addWidget(shown, 1);
    button->setParent(row);
    button->setAccessibleName(title);
    // The click only runs the action. A path changed by it appears when the registered refresh
    // function runs, not through the click itself.
    QObject::connect(button, &QPushButton::clicked, button, [action] { action(); });
    line->addWidget(button);
    layout->addLayout(line);
    auto refresh = [shown, path] { shown->setText(path()); };
    refresh();
    live.add(refresh);
    return row;
}

QPushButton* iconButton(const QString& symbol, int width, int height, const QString& helpText)
{
    auto* button = new QPushButton;
    button->setFlat(true);
    button->setFixedSize(width, height);
    button->setIcon(tintedSystemSymbol(symbol, Palette::secondaryText()));
    button->setIconSize(QSize(16, 16));
    button->setToolTip(helpText);
    // An icon alone gives a screen reader nothing to say, so the symbol's name stands in when
    // there is no help text.
    button->setAccessibleName(helpText.isEmpty() ? symbol : helpText);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; border-radius: 6px; }"
                                         "QPushButton:hover { background: rgba(255,255,255,0.10); }"));
    return button;
}

QPushButton* standardButton(const QString& title, const QString& symbol)
{
    auto* button = new QPushButton(title);
    if (!symbol.isEmpty()) {
        button->setIcon(tintedSystemSymbol(symbol, Qt::white));
    }
    button->setFont(textStyleFont(TextStyle::callout));
    button->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return button;
}

// The first part of the heading is its text and the second the symbol drawn before it; without a
// heading the group starts with the first row. The rows are stacked in list order and belong to
// the group from then on, so a row can be used in one group only.
QWidget* optionsGroup(const std::optional<std::pair<QString, QString>>& heading, const QList<QWidget*>& rows)
{
    auto* group = new QWidget;
    group->setObjectName(QStringLiteral("optionsGroup"));
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(13);
    if (heading) {
        auto* label = new QWidget(group);
        auto* labelLayout = new QHBoxLayout(label);
        labelLayout->setContentsMargins(0, 2, 0, 0);
        labelLayout->setSpacing(6);
        auto* icon = new QLabel(label);
        icon->setPixmap(systemSymbolPixmap(heading->second, 15, Qt::white, group->devicePixelRatioF()));
        auto* text = new QLabel(heading->first, label);
        text->setObjectName(QStringLiteral("groupHeading"));
        text->setFont(textStyleFont(TextStyle::headline, QFont::DemiBold));
        text->setStyleSheet(QStringLiteral("color: white;"));
        labelLayout->addWidget(icon);
        labelLayout->addWidget(text, 1);
        layout->addWidget(label);
    }
    for (QWidget* row : rows) {
        row->setParent(group);
        layout->addWidget(row);
    }
    return group;
}

QLabel* wrappingText(const QString& text, const QFont& font, const QColor& colour)
{
    auto* label = new QLabel(text);
    label->setFont(font);
    label->setWordWrap(true);
    // Plain text keeps Qt from reading paths or messages that contain angle brackets as markup.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colourName(colour)));
    return label;
}

QLabel* secondaryNote(const QString& text)
{
    return wrappingText(text, textStyleFont(TextStyle::callout), Palette::secondaryText());
}

QWidget* textField(const QString& placeholder, TextBinding binding, LiveControls& live, bool secure)
{
    auto* field = new QLineEdit;
    field->setPlaceholderText(placeholder);
    field->setAccessibleName(placeholder);
    field->setFont(textStyleFont(TextStyle::callout));
    if (secure) {
        field->setEchoMode(QLineEdit::Password);
    }
    field->setStyleSheet(QStringLiteral("QLineEdit { color: white; background: %1; border: 1px solid rgba(255,255,255,0.16);"
                                        " border-radius: 6px; padding: 4px 8px; selection-background-color: %2; }")
                             .arg(Palette::field().name(), Palette::accent().name()));
    // The textEdited signal comes from typing, not from setText, so a refresh is not written back.
    // Each edit goes to the setter at once, and the field does not read the value back by itself.
    QObject::connect(field, &QLineEdit::textEdited, field, [set = binding.set](const QString& text) { set(text); });
    auto refresh = [field, get = binding.get] {
        const QString value = get();
        // Only a change from elsewhere replaces the text, so typing keeps its cursor.
        if (field->text() != value) {
            const QSignalBlocker block(field);
            field->setText(value);
        }
    };
    refresh();
    live.add(refresh);
    return field;
}

// The text function runs once here, for the first text, and again at each refresh, so it should be
// cheap and free of side effects.
QLabel* liveLabel(std::function<QString()> text, const QFont& font, const QColor& colour, LiveControls& live)
{
    QLabel* label = wrappingText(text(), font, colour);
    live.add([label, text] { label->setText(text()); });
    return label;
}

QString programPathText(const QString& path)
{
    return path.isEmpty() ? QStringLiteral("Not set") : path;
}

} // namespace OptionRows

} // namespace brimwell
