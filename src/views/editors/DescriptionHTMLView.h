#pragma once

// A web view showing a description page (title, plain or HTML description,
// base address from the model's source link). The page is loaded again only
// when its text changes, so the reader's place survives updates; clicked
// links open in the default browser (or mail program) instead of in the page,
// which runs no JavaScript and never navigates away from what was loaded.

#include <QString>
#include <QWidget>

#include <optional>

class QWebEngineProfile;
class QWebEngineUrlSchemeHandler;
class QWebEngineView;

namespace brimwell {

class ContainedWebPage;

class DescriptionHTMLView : public QWidget {
    Q_OBJECT

public:
    explicit DescriptionHTMLView(QWidget* parent = nullptr);
    ~DescriptionHTMLView() override;

    // Rebuilds the page off the main thread; loads it once built, only when
    // it differs from the loaded one and no later update came.
    void update(const QString& title, const QString& description, const QString& baseURL);

    std::optional<QString> loadedDocument() const { return m_loadedDocument; }
    QWebEngineView* webView() const { return m_webView; }

private:
    void load(const QString& document);

    QWebEngineProfile* m_profile = nullptr;
    QWebEngineUrlSchemeHandler* m_scheme = nullptr;
    QWebEngineView* m_webView = nullptr;
    ContainedWebPage* m_page = nullptr;
    std::optional<QString> m_loadedDocument;
    int m_pageNumber = 0;
    quint64 m_generation = 0;
};

} // namespace brimwell
