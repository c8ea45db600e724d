#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace brimwell {

// The card the browser shows instead of its grid while the library loads,
// when there are no models and when nothing matches: a symbol (or a busy
// indicator), a title and a wrapping subtitle, centred in its space.
class BrowserStateView : public QWidget {
    Q_OBJECT

public:
    explicit BrowserStateView(QWidget* parent = nullptr);

    void setState(const QString& title, const QString& subtitle, const QString& systemImage, bool isLoading);

    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    QString systemImage() const { return m_systemImage; }
    bool isLoading() const { return m_isLoading; }

    // The card's rectangle inside the view.
    QRectF cardRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    QString m_title;
    QString m_subtitle;
    QString m_systemImage;
    bool m_isLoading = false;
    int m_spinnerTimer = 0;
    int m_spinnerStep = 0;
};

} // namespace brimwell
