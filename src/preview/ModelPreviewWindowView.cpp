#include "preview/ModelPreviewWindowView.h"

#include "platform/Clipboard.h"
#include "platform/Console.h"
#include "platform/StandardFolders.h"
#include "preview/PreviewNote.h"
#include "preview/PreviewSceneView.h"
#include "preview/PreviewToolbarButton.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>

namespace brimwell {

namespace {

constexpr int badgeMilliseconds = 1600;

PreviewPanel* chip(const MeshPreviewTheme& theme, const QList<QWidget*>& lines, int vertical, int spacing)
{
    auto* panel = new PreviewPanel(theme);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(12, vertical, 12, vertical);
    layout->setSpacing(spacing);
    for (QWidget* line : lines) {
        layout->addWidget(line);
    }
    return panel;
}

} // namespace

QString previewScreenshotFolder()
{
    const QString documents = StandardFolders::documents();
    return documents.isEmpty() ? QDir(StandardFolders::home()).filePath(QStringLiteral("Documents")) : documents;
}

QString writablePreviewScreenshotFolder()
{
    // Minimal systems often have no Documents folder yet: it is made, and
    // where it cannot be, the shot goes into the home folder.
    const QString documents = previewScreenshotFolder();
    if (QDir().mkpath(documents) && QFileInfo(documents).isWritable()) {
        return documents;
    }
    return StandardFolders::home();
}

ModelPreviewWindowView::ModelPreviewWindowView(MeshPreviewDocument document, const MeshPreviewTheme& theme,
    QWidget* parent)
    : QWidget(parent)
    , m_document(std::move(document))
    , m_theme(theme)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme.background);
    setPalette(palette);
    setAutoFillBackground(true);

    m_sceneView = new PreviewSceneView(m_document.bounds, this);
    m_sceneView->setScene(m_document.scene);
    m_sceneView->setBackgroundColor(theme.background);
    // Camera changes reach the window one turn of the event loop later.
    m_sceneView->onCameraChanged = [this](const PreviewCameraSnapshot& snapshot) {
        QTimer::singleShot(0, this, [this, snapshot] { m_cameraSnapshot = snapshot; });
    };
    m_sceneView->resetToStartView();

    // The chrome lives inside the scene view, so the pointer reaches the scene
    // everywhere except on the chips and buttons.
    auto* overlay = new QVBoxLayout(m_sceneView);
    overlay->setContentsMargins(16, 16, 16, 16);
    overlay->setSpacing(0);

    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(10);
    toolbar->addWidget(chip(theme,
        {new PreviewLabel(m_document.title, PreviewLabel::Style::headline, theme.text, true),
            new PreviewLabel(m_document.fileName, PreviewLabel::Style::caption, theme.mutedText, false)},
        9, 3));
    QColor sizeColor = theme.text;
    sizeColor.setAlphaF(sizeColor.alphaF() * 0.86f);
    PreviewPanel* sizeChip = chip(theme,
        {new PreviewLabel(m_document.bounds.dimensionsText(), PreviewLabel::Style::captionMonospacedDigits, sizeColor,
            true)},
        9, 0);
    sizeChip->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    toolbar->addWidget(sizeChip, 0, Qt::AlignVCenter);
    // The chips keep to their texts; the space between them and the buttons
    // goes first when the window narrows, then the title and file name are
    // cut (the short size text stays whole).
    toolbar->addStretch(1);

    auto addButton = [&](const QString& label, const QString& icon, const QString& tooltip, auto action) {
        auto* button = new PreviewToolbarButton(label, icon, theme);
        button->setToolTip(tooltip);
        button->setObjectName(label);
        connect(button, &QPushButton::clicked, this, action);
        toolbar->addWidget(button);
        return button;
    };
    addButton(QStringLiteral("Fit"), QStringLiteral("zoom-fit-best"), QStringLiteral("Fit model"), [this] { fit(); });
    m_copyButton = addButton(QStringLiteral("Copy View"), QStringLiteral("edit-copy"),
        QStringLiteral("Copy current preview orientation"), [this] { copyPreviewOrientation(); });
    m_shotButton = addButton(QStringLiteral("Save Shot"), QStringLiteral("camera-photo"),
        QStringLiteral("Save current preview screenshot"), [this] { savePreviewScreenshot(); });
    addButton(QStringLiteral("Open"), QStringLiteral("document-open"), QStringLiteral("Open with default app"),
        [this] { openFileWithNote(m_document.url, m_note); });
    addButton(QStringLiteral("Reveal"), QStringLiteral("folder"), QStringLiteral("Show in File Manager"),
        [this] { revealFileWithNote(m_document.url, m_note); });
    overlay->addLayout(toolbar);
    overlay->addStretch(1);

    // Where the last Save Shot went, or why Save Shot, Open or Reveal did nothing;
    // on a line of its own, so a long path wraps within the window.
    auto* bottom = new QVBoxLayout;
    bottom->setSpacing(8);
    m_note = new PreviewNote(theme);
    m_note->setObjectName(QStringLiteral("note"));
    bottom->addWidget(m_note, 0, Qt::AlignRight);
    auto* help = new QHBoxLayout;
    help->addWidget(chip(theme,
        {new PreviewLabel(QStringLiteral("Drag to orbit. Right drag or two-finger drag to pan. Scroll to zoom."),
            PreviewLabel::Style::caption, theme.mutedText, false)},
        8, 0));
    help->addStretch(1);
    bottom->addLayout(help);
    overlay->addLayout(bottom);
}

void ModelPreviewWindowView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_sceneView->setGeometry(rect());
    // The window's margins and the note's own stay outside its text.
    m_note->setTextWidth(std::min(480, width() - 2 * 16 - 2 * 12));
}

void ModelPreviewWindowView::fit()
{
    m_sceneView->resetToStartView();
}

void ModelPreviewWindowView::copyPreviewOrientation()
{
    const PreviewCameraSnapshot snapshot = m_sceneView ? m_sceneView->capturePreviewCamera() : m_cameraSnapshot;
    const QString text = previewOrientationReport(m_document.fileName, snapshot);
    Clipboard::setText(text);
    // The report is lines of the window's own; only the model's name, which
    // comes from outside, is held to its line.
    const QString report = previewOrientationReport(oneLogLine(m_document.fileName), snapshot);
    consoleReport(QStringLiteral("Brimwell preview orientation: %1").arg(report));
    setCopiedViewState(true);
    QTimer::singleShot(badgeMilliseconds, this, [this] { setCopiedViewState(false); });
}

QString ModelPreviewWindowView::savePreviewScreenshot()
{
    if (!m_sceneView) {
        return {};
    }
    const QImage image = m_sceneView->snapshotImage();
    if (image.isNull()) {
        return {};
    }
    const QString name = QStringLiteral("Brimwell Preview %1 %2.png")
                             .arg(m_document.fileName,
                                 QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString path = QDir(writablePreviewScreenshotFolder()).filePath(name);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        consoleMessage(QStringLiteral("Brimwell preview screenshot failed: %1").arg(file.errorString()));
        m_note->showText(QStringLiteral("Screenshot not saved: %1").arg(file.errorString()));
        return {};
    }
    Clipboard::setText(path);
    consoleMessage(QStringLiteral("Brimwell preview screenshot saved: %1").arg(path));
    m_note->showText(QStringLiteral("Screenshot saved to %1").arg(path));
    setSavedShotState(true);
    QTimer::singleShot(badgeMilliseconds, this, [this] { setSavedShotState(false); });
    return path;
}

QString ModelPreviewWindowView::noteText() const
{
    return m_note->shownText();
}

void ModelPreviewWindowView::setCopiedViewState(bool shown)
{
    m_copiedViewState = shown;
    m_copyButton->setBadge(shown);
}

void ModelPreviewWindowView::setSavedShotState(bool shown)
{
    m_savedShotState = shown;
    m_shotButton->setBadge(shown);
}

} // namespace brimwell
