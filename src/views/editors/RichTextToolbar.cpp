/*
 * Builds a row of icon buttons whose clicks and menu entries all end in send(), which hands a
 * command name and a text value to the sink given at construction. Most commands go straight
 * there; link and video go through askAndSend, which opens a prompt first and sends nothing if it
 * is cancelled. The command names are plain strings, so they must match what the receiver of the
 * sink understands.
 */
#include "views/editors/RichTextToolbar.h"

#include "platform/UserDialogs.h"
#include "views/style/Palette.h"
#include "views/style/RoundedBox.h"
#include "views/style/SystemSymbol.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

namespace brimwell {

namespace {

constexpr int controlSide = 28;

} // namespace

RichTextToolbar::RichTextToolbar(CommandSink sink, QWidget* parent)
    : QWidget(parent)
    , m_sink(std::move(sink))
{
    // Has to exist before the first addButton call, which appends to layout(). The buttons then
    // stand in the order in which the constructor creates them.
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);

    QToolButton* format = addButton(QStringLiteral("textformat"), QStringLiteral("Format"));
    auto* formatMenu = new QMenu(format);
    formatMenu->addAction(QStringLiteral("Paragraph"), this, [this] { send(QStringLiteral("paragraph")); });
    formatMenu->addAction(QStringLiteral("Heading"), this, [this] { send(QStringLiteral("heading")); });
    formatMenu->addAction(QStringLiteral("Quote"), this, [this] { send(QStringLiteral("blockquote")); });
    format->setMenu(formatMenu);
    // A press opens the menu at once. The button itself has no clicked handler, so only the menu
    // entries send commands; the table button below works the same way.
    format->setPopupMode(QToolButton::InstantPopup);

    // The inner lambda copies the command name because the connection outlives this call and the
    // reference passed to it.
    auto plain = [this](const QString& symbol, const QString& help, const QString& command) {
        connect(addButton(symbol, help), &QToolButton::clicked, this, [this, command] { send(command); });
    };
    plain(QStringLiteral("bold"), QStringLiteral("Bold"), QStringLiteral("bold"));
    plain(QStringLiteral("italic"), QStringLiteral("Italic"), QStringLiteral("italic"));
    plain(QStringLiteral("strikethrough"), QStringLiteral("Strikethrough"), QStringLiteral("strike"));
    connect(addButton(QStringLiteral("link"), QStringLiteral("Link")), &QToolButton::clicked, this, [this] {
        askAndSend(QStringLiteral("Add Link"), QStringLiteral("https://"), QStringLiteral("createLink"));
    });
    plain(QStringLiteral("list.bullet"), QStringLiteral("Bulleted list"), QStringLiteral("bulletList"));
    plain(QStringLiteral("list.number"), QStringLiteral("Numbered list"), QStringLiteral("orderedList"));

    QToolButton* table = addButton(QStringLiteral("tablecells"), QStringLiteral("Table"));
    auto* tableMenu = new QMenu(table);
    // The one command here with a fixed value: the size travels as text, "3x3". The other menu
    // entries send an empty value.
    tableMenu->addAction(QStringLiteral("Insert 3 x 3 Table"), this,
                         [this] { send(QStringLiteral("insertTable"), QStringLiteral("3x3")); });
    tableMenu->addAction(QStringLiteral("Add Row"), this, [this] { send(QStringLiteral("addRowAfter")); });
    tableMenu->addAction(QStringLiteral("Delete Row"), this, [this] { send(QStringLiteral("deleteRow")); });
    tableMenu->addAction(QStringLiteral("Add Column"), this, [this] { send(QStringLiteral("addColumnAfter")); });
    tableMenu->addAction(QStringLiteral("Delete Column"), this, [this] { send(QStringLiteral("deleteColumn")); });
    tableMenu->addSeparator();
    tableMenu->addAction(QStringLiteral("Delete Table"), this, [this] { send(QStringLiteral("deleteTable")); });
    table->setMenu(tableMenu);
    table->setPopupMode(QToolButton::InstantPopup);

    // The prompt opens with the short link prefix filled in, so the user can type just the video's
    // id after it or paste a whole address over it.
    connect(addButton(QStringLiteral("play.rectangle"), QStringLiteral("YouTube")), &QToolButton::clicked, this, [this] {
        askAndSend(QStringLiteral("Add YouTube Video"), videoShortLinkPrefix(), QStringLiteral("youtube"));
    });
    // Takes up the spare width, so the two buttons added after it sit at the right end.
    layout->addStretch(1);
    plain(QStringLiteral("arrow.uturn.backward"), QStringLiteral("Undo"), QStringLiteral("undo"));
    plain(QStringLiteral("arrow.uturn.forward"), QStringLiteral("Redo"), QStringLiteral("redo"));
}

// The help text serves as tooltip, as accessible name and as the key control() searches by, so two
// buttons should not share one.
QToolButton* RichTextToolbar::addButton(const QString& symbol, const QString& help)
{
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setFixedSize(controlSide, controlSide);
    button->setIconSize(QSize(18, 18));
    button->setIcon(tintedSystemSymbol(symbol, QColor(Qt::white)));
    button->setToolTip(help);
    button->setAccessibleName(help);
    // The menu arrow would crowd the 28-point square; the symbol says enough.
    button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    // The cast relies on the constructor having installed a QHBoxLayout.
    static_cast<QHBoxLayout*>(layout())->addWidget(button);
    return button;
}

// Compares the whole tooltip, case included, and gives null when no button has it; rewording a
// help text therefore changes what callers must ask for.
QToolButton* RichTextToolbar::control(const QString& toolTip) const
{
    for (QToolButton* button : findChildren<QToolButton*>()) {
        if (button->toolTip() == toolTip) {
            return button;
        }
    }
    return nullptr;
}

void RichTextToolbar::send(const QString& name, const QString& value)
{
    // An empty std::function would throw when called, so without a sink the commands are dropped.
    if (m_sink) {
        m_sink(name, value);
    }
}

void RichTextToolbar::askAndSend(const QString& title, const QString& text, const QString& command)
{
    // Tests whether there was an answer, not whether it has text: "Add" on an emptied field still
    // sends the command, with an empty value.
    if (const std::optional<QString> address = promptForURL(title, text)) {
        send(command, *address);
    }
}

std::optional<QString> RichTextToolbar::promptForURL(const QString& title, const QString& text)
{
    TextPromptRequest request;
    request.message = title;
    request.value = text;
    // The same text is both the starting value and the placeholder, so the expected form stays
    // visible after the user clears the field.
    request.placeholder = text;
    request.buttons = {QStringLiteral("Add"), QStringLiteral("Cancel")};
    request.fieldWidth = 360;
    const std::optional<QString> answer = UserDialogs::current().runTextPrompt(request);
    if (!answer) {
        return std::nullopt;
    }
    // Pasted addresses often bring spaces or a line break at their ends; white space inside the
    // text is kept.
    return answer->trimmed();
}

QString RichTextToolbar::videoShortLinkPrefix()
{
    return QStringLiteral("https://youtu.be/");
}

// Drawn beneath the child buttons, whose auto-raise style leaves the box visible around their
// icons.
void RichTextToolbar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintRoundedBox(painter, rect(), withOpacity(Palette::panel(), 0.62), multipliedOpacity(Palette::border(), 0.85));
}

} // namespace brimwell
