#pragma once

// The row of formatting controls above the description editor. Every control
// sends one named command with a text value; the link and video buttons first
// ask for an address. The toolbar keeps no state: what a command does is the
// editor page's business.

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QToolButton;

namespace brimwell {

class RichTextToolbar : public QWidget {
    Q_OBJECT

public:
    // Receives (command name, value).
    using CommandSink = std::function<void(const QString& name, const QString& value)>;

    explicit RichTextToolbar(CommandSink sink, QWidget* parent = nullptr);

    // Asks for an address in a modal prompt with "Add" and "Cancel"; the text
    // trimmed when "Add" ends it (possibly empty), none on "Cancel".
    static std::optional<QString> promptForURL(const QString& title, const QString& text);

    // The address prefix the video prompt offers.
    static QString videoShortLinkPrefix();

    // The control whose help text is `toolTip`, for tests.
    QToolButton* control(const QString& toolTip) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QToolButton* addButton(const QString& symbol, const QString& help);
    void send(const QString& name, const QString& value = QString());
    void askAndSend(const QString& title, const QString& text, const QString& command);

    CommandSink m_sink;
};

} // namespace brimwell
