#include "preview/QuickPreviewPanel.h"

#include "platform/DetachedLane.h"
#include "platform/DetachedTask.h"
#include "preview/PreviewSceneView.h"
#include "preview/QuickLookPreviewer.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace brimwell {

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

QuickPreviewPanel::~QuickPreviewPanel()
{
    m_unwanted.cancel();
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

    // The file's facts stand while what it holds is read away from this
    // thread; a read for a file no longer shown is told so and its result
    // dropped, never waited for.
    dropRead();
    m_path = path;
    m_loading = true;
    m_kind = QuickPreviewKind::facts;
    m_facts->setText(quickLookFacts(path).join(QLatin1Char('\n')));
    m_stack->setCurrentWidget(m_facts);
    startRead();
}

void QuickPreviewPanel::dropRead()
{
    m_unwanted.cancel();
    m_unwanted = CancellationToken();
    ++m_generation;
    m_loading = false;
}

void QuickPreviewPanel::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // Nobody sees the file any longer: its read ends as when the panel moves
    // on. The panel reads its files anew when it is shown again.
    if (event->isAccepted()) {
        dropRead();
    }
}

namespace {

// The panel's reads have threads of their own, away from the shared pool's
// work, and only a few: the current file's read takes a free one at once. A
// read no longer wanted ends within a fraction of a second (a picture's
// decode runs in a reader program, which is killed; text and STL reads are
// bounded), so reads passed over hold their threads only briefly; while all
// of them still run, the current file's read takes the first that ends,
// ahead of any file passed over meanwhile.
DetachedLane& quickPreviewReads()
{
    // Two passed over, and the current file's.
    constexpr int maximumReads = 3;
    static auto* lane = new DetachedLane(maximumReads);
    return *lane;
}

} // namespace

int QuickPreviewPanel::readsRunning()
{
    return quickPreviewReads().running();
}

void QuickPreviewPanel::startRead()
{
    const QSize room = m_stack->size().isEmpty() ? QSize(720, 480) : m_stack->size();
    QPointer<QuickPreviewPanel> self(this);
    quickPreviewReads().runNewest([path = m_path, room, unwanted = m_unwanted] {
        if (detachedWorkEnding().isCancelled()) {
            return QuickPreviewContent();
        }
        // A read that fails (memory ran out) still ends, as the file's facts.
        try {
            return readQuickPreviewContent(path, room, unwanted);
        } catch (const std::exception&) {
            return QuickPreviewContent();
        }
    }).then(this, [self, generation = m_generation](const QuickPreviewContent& content) {
        if (self && self->m_generation == generation) {
            self->showContent(content);
        }
    });
}

void QuickPreviewPanel::showContent(const QuickPreviewContent& content)
{
    m_loading = false;
    m_kind = content.kind;
    switch (content.kind) {
    case QuickPreviewKind::model: {
        auto* view = new PreviewSceneView(content.bounds);
        view->setScene(content.scene);
        view->resetToStartView();
        m_model = view;
        m_stack->addWidget(view);
        m_stack->setCurrentWidget(view);
        return;
    }
    case QuickPreviewKind::image:
        m_image->setPixmap(QPixmap::fromImage(content.picture));
        m_stack->setCurrentWidget(m_image);
        return;
    case QuickPreviewKind::text:
        m_text->setPlainText(content.text);
        m_stack->setCurrentWidget(m_text);
        return;
    case QuickPreviewKind::facts:
        if (!content.modelProblem.isEmpty()) {
            m_facts->setText(m_facts->text() + QStringLiteral("\n\n") + content.modelProblem);
        }
        return;
    }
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
