#pragma once

// Why an editor's last save was refused, shown in the editor itself: the
// status line that carries it too lies under the editor. A band under the
// header with the reason in plain text over as many lines as it needs (up to
// a bound), hidden while there is none.

#include <QWidget>

namespace brimwell {

class WrappedTextLabel;

class EditorFailureBanner : public QWidget {
    Q_OBJECT

public:
    // Lines the reason is given at most: a reason of a few hundred characters
    // (two paths and why) takes two or three at the window's least width.
    static constexpr int maximumLines = 6;

    explicit EditorFailureBanner(QWidget* parent = nullptr);

    // Shows `reason`, or hides the band when it is empty.
    void setReason(const QString& reason);
    // The reason as shown, cut to what the band's lines can hold.
    QString reason() const;
    WrappedTextLabel* label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WrappedTextLabel* m_label = nullptr;
};

} // namespace brimwell
