#include "preview/QuickPreviewPanel.h"

#include "common/mesh/MeshBounds.h"
#include "common/mesh/StlReader.h"
#include "preview/PreviewSceneView.h"
#include "preview/QuickLookPreviewer.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QVBoxLayout>

#include <algorithm>

namespace brimwell {

namespace {

constexpr qint64 textPreviewBytes = 1 << 20;

constexpr qint64 textSniffBytes = 8192;

// How many bytes at the end of `bytes` begin a UTF-8 character that goes on
// past them: a lead byte and fewer continuation bytes than it announces.
// Zero when the last character is whole, or when the end is no beginning of
// any character (that is for the decoder to refuse).
qsizetype utf8CutAtEnd(QByteArrayView bytes)
{
    const auto continuation = [](unsigned char byte) { return (byte & 0xC0) == 0x80; };
    qsizetype start = bytes.size();
    while (start > 0 && bytes.size() - start < 3 && continuation(static_cast<unsigned char>(bytes[start - 1]))) {
        --start;
    }
    if (start == 0) {
        return 0;
    }
    const auto lead = static_cast<unsigned char>(bytes[start - 1]);
    qsizetype length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
    }
    const qsizetype present = bytes.size() - (start - 1);
    return present < length ? present : 0;
}

// Plain UTF-8 without NUL bytes in the file's first bytes. Only the one
// character that the read itself cut off at their end may be incomplete; any
// other invalid byte, there or before, makes the file binary.
bool looksLikeText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray head = file.read(textSniffBytes);
    if (head.contains('\0')) {
        return false;
    }
    const qsizetype cut = utf8CutAtEnd(head);
    if (cut > 0 && file.atEnd()) {
        return false; // the file itself stops inside a character
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder reads the bytes only when its result is taken as a string.
    const QString decoded = decoder.decode(QByteArrayView(head).chopped(cut));
    return !decoder.hasError();
}

QString dateText(const QDateTime& time)
{
    return time.isValid() ? QLocale().toString(time.toLocalTime(), QLocale::LongFormat) : QStringLiteral("-");
}

} // namespace

QuickPreviewKind quickPreviewKind(const QString& path, QImage* picture)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        return QuickPreviewKind::facts;
    }
    if (info.suffix().compare(QLatin1String("stl"), Qt::CaseInsensitive) == 0) {
        return QuickPreviewKind::model;
    }
    // A reader that claims the file is no proof it holds a picture (the SVG
    // reader claims every XML document): only what decodes is one.
    QImageReader reader(path);
    reader.setAutoTransform(true);
    if (reader.canRead()) {
        QImage decoded = reader.read();
        if (!decoded.isNull()) {
            if (picture) {
                *picture = std::move(decoded);
            }
            return QuickPreviewKind::image;
        }
    }
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    if (type.inherits(QStringLiteral("text/plain")) || (info.size() > 0 && looksLikeText(path))) {
        return QuickPreviewKind::text;
    }
    return QuickPreviewKind::facts;
}

QStringList quickLookFacts(const QString& path)
{
    const QFileInfo info(path);
    const QMimeType type = QMimeDatabase().mimeTypeForFile(info);
    return {
        QStringLiteral("Name: ") + info.fileName(),
        QStringLiteral("Kind: ") + (info.isDir() ? QStringLiteral("Folder") : type.comment()),
        QStringLiteral("Size: ") + (info.exists() ? QLocale().formattedDataSize(info.size(), 1, QLocale::DataSizeSIFormat) : QStringLiteral("-")),
        QStringLiteral("Created: ") + dateText(info.birthTime()),
        QStringLiteral("Modified: ") + dateText(info.lastModified()),
    };
}

QuickPreviewPanel::QuickPreviewPanel(QuickLookPreviewer* dataSource, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_dataSource(dataSource)
{
    setWindowTitle(QStringLiteral("Quick Preview"));
    resize(760, 560);

    auto* layout = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    m_previous = new QPushButton(QStringLiteral("\u2039"));
    m_previous->setToolTip(QStringLiteral("Previous"));
    m_next = new QPushButton(QStringLiteral("\u203A"));
    m_next->setToolTip(QStringLiteral("Next"));
    m_title = new QLabel;
    m_title->setTextFormat(Qt::PlainText);
    m_title->setTextInteractionFlags(Qt::TextSelectableByMouse);
    header->addWidget(m_previous);
    header->addWidget(m_title, 1);
    header->addWidget(m_next);
    layout->addLayout(header);
    m_note = new QLabel;
    m_note->setObjectName(QStringLiteral("quickLookNote"));
    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(false);
    m_note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_note->hide();
    layout->addWidget(m_note);
    connect(m_previous, &QPushButton::clicked, this, [this] { showItem(m_index - 1); });
    connect(m_next, &QPushButton::clicked, this, [this] { showItem(m_index + 1); });

    m_stack = new QStackedWidget;
    m_image = new QLabel;
    m_image->setAlignment(Qt::AlignCenter);
    m_image->setMinimumSize(1, 1);
    m_text = new QPlainTextEdit;
    m_text->setReadOnly(true);
    m_facts = new QLabel;
    m_facts->setTextFormat(Qt::PlainText);
    m_facts->setAlignment(Qt::AlignCenter);
    m_facts->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_stack->addWidget(m_image);
    m_stack->addWidget(m_text);
    m_stack->addWidget(m_facts);
    layout->addWidget(m_stack, 1);
}

void QuickPreviewPanel::reloadData()
{
    m_index = -1;
    // One line, cut to what the label can show: the note is outside text.
    const QString note = m_dataSource->note();
    const QString firstLine = note.section(QLatin1Char('\n'), 0, 0).simplified();
    m_noteText = firstLine.left(500);
    m_note->setVisible(!m_noteText.isEmpty());
    m_note->setToolTip(m_noteText);
    layoutNote();
    showItem(0);
}

void QuickPreviewPanel::layoutNote()
{
    if (m_noteText.isEmpty()) {
        m_note->clear();
        return;
    }
    const int room = std::max(40, width() - 2 * layout()->contentsMargins().left());
    m_note->setText(m_note->fontMetrics().elidedText(m_noteText, Qt::ElideRight, room));
}

void QuickPreviewPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutNote();
}

QString QuickPreviewPanel::shownNote() const
{
    return m_noteText.isEmpty() ? QString() : m_note->text();
}

QWidget* QuickPreviewPanel::currentView() const
{
    return m_stack->currentWidget();
}

void QuickPreviewPanel::showItem(int index)
{
    const int count = m_dataSource->numberOfPreviewItems();
    if (count == 0 || index < 0 || index >= count) {
        return;
    }
    m_index = index;
    const QString path = m_dataSource->previewItemAt(index);
    m_title->setText(count > 1 ? QStringLiteral("%1  (%2 of %3)").arg(QFileInfo(path).fileName()).arg(index + 1).arg(count)
                               : QFileInfo(path).fileName());
    m_previous->setEnabled(index > 0);
    m_next->setEnabled(index < count - 1);
    m_previous->setVisible(count > 1);
    m_next->setVisible(count > 1);
    if (m_model) {
        m_stack->removeWidget(m_model);
        m_model->deleteLater();
        m_model = nullptr;
    }

    QImage image;
    m_kind = quickPreviewKind(path, &image);
    QString modelProblem;
    if (m_kind == QuickPreviewKind::model) {
        try {
            TriangleMesh mesh = readSTLFile(path);
            convertToSceneAxes(mesh);
            const MeshBounds bounds(mesh.positions);
            const MeshPreviewTheme theme(QString(), QString(), false);
            auto* view = new PreviewSceneView(bounds);
            view->setScene(makePreviewScene(std::move(mesh), bounds, theme));
            view->resetToStartView();
            m_model = view;
            m_stack->addWidget(view);
            m_stack->setCurrentWidget(view);
            return;
        } catch (const std::exception& error) {
            // What cannot be drawn is described, with the reader's reason.
            m_kind = QuickPreviewKind::facts;
            modelProblem = QString::fromUtf8(error.what());
        }
    }
    if (m_kind == QuickPreviewKind::image) {
        const QSize room = m_stack->size().isEmpty() ? QSize(720, 480) : m_stack->size();
        m_image->setPixmap(QPixmap::fromImage(
            image.size().boundedTo(room) == image.size() ? image : image.scaled(room, Qt::KeepAspectRatio,
                Qt::SmoothTransformation)));
        m_stack->setCurrentWidget(m_image);
        return;
    }
    if (m_kind == QuickPreviewKind::text) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            m_text->setPlainText(QString::fromUtf8(file.read(textPreviewBytes)));
            m_stack->setCurrentWidget(m_text);
            return;
        }
        m_kind = QuickPreviewKind::facts;
    }
    QStringList facts = quickLookFacts(path);
    if (!modelProblem.isEmpty()) {
        facts << QString() << modelProblem;
    }
    m_facts->setText(facts.join(QLatin1Char('\n')));
    m_stack->setCurrentWidget(m_facts);
}

void QuickPreviewPanel::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        showItem(m_index - 1);
        return;
    case Qt::Key_Right:
    case Qt::Key_Down:
        showItem(m_index + 1);
        return;
    case Qt::Key_Escape:
    case Qt::Key_Space:
        close();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

} // namespace brimwell
