#pragma once

// A web view showing a description page (title, plain or HTML description,
// base address from the model's source link). The page is loaded again only
// when its text changes, so the reader's place survives updates; clicked
// links open in the default browser instead of in the page.

#include <QString>
#include <QWidget>

#include <optional>

class QWebEngineView;

namespace brimwell {

class DescriptionHTMLView : public QWidget {
    Q_OBJECT

public:
    explicit DescriptionHTMLView(QWidget* parent = nullptr);

    // Rebuilds the page; loads it only when it differs from the loaded one.
    void update(const QString& title, const QString& description, const QString& baseURL);

    std::optional<QString> loadedDocument() const { return m_loadedDocument; }
    QWebEngineView* webView() const { return m_webView; }

private:
    QWebEngineView* m_webView = nullptr;
    std::optional<QString> m_loadedDocument;
};

// Only web links leave the page, for the default browser: http and https.
bool isExternallyOpenableLink(const QUrl& url);

} // namespace brimwell
