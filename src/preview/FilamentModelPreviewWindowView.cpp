/*
 * Lays the preview's controls over the renderer's view and turns clicks and slider moves into
 * calls on the runtime. The constructor picks the starting plate or layer and builds the controls
 * once; which ones exist depends on the document, so refreshing and placing them tests for the
 * optional ones. Plates and G-code layers share one selected index: a change is stored, sent to
 * the runtime, then shown in the controls, which ends in a new layout. The controls are placed by
 * hand in an overlay, again after each resize and whenever the note appears or asks for another
 * size.
 */
#include "preview/FilamentModelPreviewWindowView.h"

#include "platform/PopUpMenu.h"
#include "platform/ShownTextCut.h"
#include "platform/SidewaysScrollArea.h"
#include "preview/FilamentPreviewRuntime.h"
#include "preview/PreviewNote.h"
#include "preview/PreviewToolbarButton.h"
#include "services/library/LibraryRecords.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

namespace brimwell {

namespace {

const QString helpText
    = QStringLiteral("Drag to orbit. Right drag or Shift-drag to pan. Scroll to zoom. Ctrl+click to measure.");

// One plate of the navigator: a grid symbol, "Plate n" and its subtitle.
class PlateChip : public QAbstractButton {
public:
    PlateChip(const CoreHelperPreviewPlate& plate, const MeshPreviewTheme& theme, QWidget* parent)
        : QAbstractButton(parent)
        , m_title(QStringLiteral("Plate %1").arg(plate.number))
        , m_subtitle(cutToShownLine(plateChipSubtitle(plate), Qt::ElideRight))
        , m_theme(theme)
    {
        setCheckable(true);
        setToolTip(shownToolTip(plate.name.isEmpty() ? m_title : plate.name));
        // The texts are painted rather than set on the button, so assistive technology learns them
        // from this name.
        setAccessibleName(m_title + QStringLiteral(", ") + m_subtitle);
        setCursor(Qt::PointingHandCursor);
    }

    // Adds up what paintEvent lays out: margin 10, symbol 18, gap 8, the wider text, margin 10. A
    // text 90 wide gives 136; short ones are raised to 112 and long ones held at 180. With a font
    // 17 high the height is 2 * 17 + 8 = 42. Change these numbers together with those in
    // paintEvent.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        const int text = std::max(metrics.horizontalAdvance(m_title), metrics.horizontalAdvance(m_subtitle));
        return {std::clamp(10 + 18 + 8 + text + 10, 112, 180), std::max(40, 2 * metrics.height() + 8)};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = palette().color(QPalette::Highlight);
        const bool selected = isChecked();
        QPainterPath path;
        // Inset by half a pixel so that the one-pixel outline falls on whole pixels and is not cut
        // off at the edge.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        QColor fill = accent;
        fill.setAlphaF(0.15f);
        if (selected) {
            painter.fillPath(path, fill);
        }
        QColor outline = selected ? accent : m_theme.buttonBorder;
        outline.setAlphaF(selected ? 0.7f : float(m_theme.buttonBorder.alphaF() * 0.65));
        painter.setPen(QPen(outline, 1));
        painter.drawPath(path);

        // The grid symbol: nine cells, filled when selected.
        const QColor symbol = selected ? accent : m_theme.mutedText;
        // The symbol is 15 high: the third cell starts at 2 * 5.5 = 11 and is 4 tall. In a chip 40
        // high it starts at 12.
        const int top = (height() - 15) / 2;
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                const QRectF cell(10 + column * 5.5, top + row * 5.5, 4, 4);
                if (selected) {
                    painter.fillRect(cell, symbol);
                } else {
                    painter.setPen(QPen(symbol, 1));
                    painter.drawRect(cell);
                }
            }
        }
        const QFontMetrics metrics(font());
        const int textLeft = 10 + 18 + 8;
        QFont titleFont = font();
        titleFont.setWeight(QFont::DemiBold);
        painter.setFont(titleFont);
        painter.setPen(m_theme.text);
        // Centres two lines with a gap of 2. In a chip 42 high with a font 17 high, the title
        // starts at 3 and the subtitle at 22.
        const int lineTop = (height() - 2 * metrics.height() - 2) / 2;
        painter.drawText(QRect(textLeft, lineTop, width() - textLeft - 10, metrics.height()), Qt::AlignLeft, m_title);
        painter.setFont(font());
        painter.setPen(m_theme.mutedText);
        // Already cut once when the chip was made, the subtitle is elided again to the real width,
        // since the size hint stops at 180.
        painter.drawText(QRect(textLeft, lineTop + metrics.height() + 2, width() - textLeft - 10, metrics.height()),
            Qt::AlignLeft, metrics.elidedText(m_subtitle, Qt::ElideRight, width() - textLeft - 10));
    }

private:
    QString m_title;
    QString m_subtitle;
    MeshPreviewTheme m_theme;
};

} // namespace

// The starting up axis is read from m_document, as the parameter has been moved from by then. This
// relies on m_document being declared before m_selectedUpAxis, because members are built in
// declaration order.
FilamentModelPreviewWindowView::FilamentModelPreviewWindowView(FilamentPreviewDocument document,
    const MeshPreviewTheme& theme, FilamentPreviewRuntime* runtime, QWidget* parent)
    : QWidget(parent)
    , m_document(std::move(document))
    , m_theme(theme)
    , m_runtime(runtime)
    , m_selectedUpAxis(m_document.upAxis)
{
    const int plateCount = int(m_document.plates.size());
    // G-code starts at its last layer, so 120 layers give index 119. A model with several plates
    // starts at the first; with one plate or none the index is -1, no plate selected.
    if (m_document.isGcode()) {
        m_selectedPlateIndex = plateCount - 1;
    } else {
        m_selectedPlateIndex = plateCount >= 2 ? 0 : -1;
    }

    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme.background);
    setPalette(palette);
    setAutoFillBackground(true);

    if (m_document.rendererView) {
        // As a child, the view is deleted with this widget unless it gets another parent first.
        // The overlay is in turn the view's child, which keeps the controls in front of the
        // drawing, and the filter reports the view's resizes so that the overlay can follow them.
        m_document.rendererView->setParent(this);
        m_document.rendererView->installEventFilter(this);
        m_overlay = new QWidget(m_document.rendererView);
    } else {
        m_overlay = new QWidget(this);
    }
    buildChrome();
}

FilamentModelPreviewWindowView::~FilamentModelPreviewWindowView()
{
    // Children are deleted later, in QWidget's destructor, when this class's members are already
    // gone, so the filter is taken off while they still exist.
    if (m_document.rendererView) {
        m_document.rendererView->removeEventFilter(this);
    }
}

// A null pointer at construction selects the shared runtime, which is looked up anew on each call.
FilamentPreviewRuntime& FilamentModelPreviewWindowView::runtime() const
{
    return m_runtime ? *m_runtime : FilamentPreviewRuntime::shared();
}

// For G-code the plates are the layers, so the same list feeds either this navigator or the layer
// controls, never both. With fewer than two entries there is nothing to choose and neither is
// built.
bool FilamentModelPreviewWindowView::showsPlateNavigator() const
{
    return !m_document.isGcode() && m_document.plates.size() >= 2;
}

bool FilamentModelPreviewWindowView::showsLayerControls() const
{
    return m_document.isGcode() && m_document.plates.size() >= 2;
}

// Runs once, from the constructor. Sliders and the axis picker get their starting values before
// their signals are connected, so building the controls sends nothing to the runtime or the
// document's callback. The closing refresh fills the empty labels and places everything.
void FilamentModelPreviewWindowView::buildChrome()
{
    const MeshPreviewTheme& theme = m_theme;
    auto panelWith = [&](QLayout* layout, int horizontal, int vertical) {
        auto* panel = new PreviewPanel(theme, 8, m_overlay);
        layout->setContentsMargins(horizontal, vertical, horizontal, vertical);
        // The widgets were put in the layout while it had no owner; this call makes them the
        // panel's children.
        panel->setLayout(layout);
        return panel;
    };

    // Top bar.
    m_topBar = new QWidget(m_overlay);
    auto* bar = new QHBoxLayout(m_topBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(10);
    auto* titleLines = new QVBoxLayout;
    titleLines->setSpacing(3);
    titleLines->addWidget(new PreviewLabel(m_document.title, PreviewLabel::Style::headline, theme.text, true));
    titleLines->addWidget(new PreviewLabel(QFileInfo(m_document.sourceURL).fileName() + QStringLiteral(" - ")
            + m_document.formatSummaryText(),
        PreviewLabel::Style::caption, theme.mutedText, false));
    auto* titlePanel = panelWith(titleLines, 12, 9);
    titlePanel->setParent(m_topBar);
    titlePanel->setObjectName(QStringLiteral("title"));
    bar->addWidget(titlePanel);
    auto* sizeLine = new QVBoxLayout;
    QColor sizeColor = theme.text;
    sizeColor.setAlphaF(sizeColor.alphaF() * 0.86f);
    sizeLine->addWidget(new PreviewLabel(m_document.dimensionsText(), PreviewLabel::Style::captionMonospacedDigits,
        sizeColor, true));
    auto* sizePanel = panelWith(sizeLine, 12, 9);
    sizePanel->setParent(m_topBar);
    sizePanel->setObjectName(QStringLiteral("size"));
    sizePanel->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    bar->addWidget(sizePanel);

    const QString extension = QFileInfo(m_document.sourceURL).suffix().toLower();
    // Goes by the file name's suffix in lower case, so "part.STL" gets the picker. These formats
    // do not record which way is up, which leaves the choice to the user.
    if (extension == QLatin1String("stl") || extension == QLatin1String("obj") || extension == QLatin1String("ply")) {
        m_upAxisPicker = new PopUpMenu(m_topBar);
        m_upAxisPicker->setObjectName(QStringLiteral("Up Axis"));
        m_upAxisPicker->setAccessibleName(QStringLiteral("Up Axis"));
        m_upAxisPicker->addItem(QStringLiteral("Z up"), QStringLiteral("Z"));
        m_upAxisPicker->addItem(QStringLiteral("Y up"), QStringLiteral("Y"));
        m_upAxisPicker->setFixedWidth(110);
        m_upAxisPicker->setToolTip(QStringLiteral("Set which direction is up for this model"));
        m_upAxisPicker->setCurrentIndex(m_selectedUpAxis == QLatin1String("Y") ? 1 : 0);
        connect(m_upAxisPicker, &QComboBox::currentIndexChanged, this,
            [this](int index) { setSelectedUpAxis(m_upAxisPicker->itemData(index).toString()); });
        bar->addWidget(m_upAxisPicker);
    }
    // The panels keep to their texts; the space before the buttons goes first
    // when the window narrows, then the title is cut (the size stays whole).
    bar->addStretch(1);
    auto addButton = [&](const QString& label, const QString& icon, const QString& tooltip, auto action) {
        auto* button = new PreviewToolbarButton(label, icon, theme, m_topBar);
        button->setObjectName(label);
        button->setToolTip(tooltip);
        connect(button, &QPushButton::clicked, this, action);
        bar->addWidget(button);
    };
    addButton(QStringLiteral("Clear"), QStringLiteral("edit-clear"), QStringLiteral("Clear measurements"),
        [this] { clearMeasurements(); });
    addButton(QStringLiteral("Fit"), QStringLiteral("zoom-fit-best"), QStringLiteral("Fit model"), [this] { fit(); });
    // m_note is created further down; the action captures `this` and reads the member at the
    // click, when the note exists.
    addButton(QStringLiteral("Open"), QStringLiteral("document-open"), QStringLiteral("Open with default app"),
        [this] { openFileWithNote(m_document.sourceURL, m_note); });
    addButton(QStringLiteral("Reveal"), QStringLiteral("folder"), QStringLiteral("Show in File Manager"),
        [this] { revealFileWithNote(m_document.sourceURL, m_note); });

    // Why Open or Reveal did nothing, under the top bar.
    m_note = new PreviewNote(theme, m_overlay);
    m_note->setObjectName(QStringLiteral("note"));
    // Placed afresh when it shows or its text changes size.
    m_note->installEventFilter(this);

    // Help line.
    if (!showsPlateNavigator()) {
        auto* helpLine = new QVBoxLayout;
        auto* label = new PreviewLabel(helpText, PreviewLabel::Style::caption, theme.mutedText, false);
        // The progress panel is centred on the same bottom edge. In a view 1000 wide it starts at
        // 309, while a help text wrapped at 260, with its margins of 12, starts at 16 and ends at
        // about 300.
        if (m_document.isGcode()) {
            label->setWrapWidth(260);
        }
        helpLine->addWidget(label);
        m_help = panelWith(helpLine, 12, 8);
        m_help->setObjectName(QStringLiteral("help"));
    }

    if (showsPlateNavigator()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        m_previousButton = new PreviewToolbarButton(QStringLiteral("\u2039"), QStringLiteral("go-previous"), theme);
        m_previousButton->setObjectName(QStringLiteral("Previous plate"));
        m_previousButton->setToolTip(QStringLiteral("Previous plate"));
        m_previousButton->setFixedSize(28, 36);
        connect(m_previousButton, &QPushButton::clicked, this, [this] { previousPlate(); });
        row->addWidget(m_previousButton);
        auto* strip = new QWidget;
        auto* chips = new QHBoxLayout(strip);
        chips->setContentsMargins(0, 0, 0, 0);
        chips->setSpacing(6);
        for (int i = 0; i < m_document.plates.size(); ++i) {
            auto* chip = new PlateChip(m_document.plates[i], theme, strip);
            connect(chip, &QAbstractButton::clicked, this, [this, i] { setSelectedPlateIndex(i); });
            chips->addWidget(chip);
            // Appended in plate order, because refreshPlateControls takes a chip's position in
            // this list as its plate index.
            m_plateChips.append(chip);
        }
        auto* scroll = new SidewaysScrollArea;
        m_plateStrip = scroll;
        scroll->setWidget(strip);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setStyleSheet(QStringLiteral("background: transparent;"));
        // Up to 620 the strip is shown whole, beyond that it scrolls: three chips of 112 with gaps
        // of 6 need 348, eight need 938. The strip is measured here, so the chips must already be
        // in it.
        scroll->setMaximumWidth(620);
        scroll->setFixedHeight(strip->sizeHint().height());
        scroll->setMinimumWidth(std::min(620, strip->sizeHint().width()));
        row->addWidget(scroll);
        m_nextButton = new PreviewToolbarButton(QStringLiteral("\u203A"), QStringLiteral("go-next"), theme);
        m_nextButton->setObjectName(QStringLiteral("Next plate"));
        m_nextButton->setToolTip(QStringLiteral("Next plate"));
        m_nextButton->setFixedSize(28, 36);
        connect(m_nextButton, &QPushButton::clicked, this, [this] { nextPlate(); });
        row->addWidget(m_nextButton);
        m_plateNavigator = panelWith(row, 8, 8);
        m_plateNavigator->setObjectName(QStringLiteral("plate navigator"));
    }

    if (showsLayerControls()) {
        auto* column = new QVBoxLayout;
        column->setSpacing(7);
        column->addWidget(new PreviewLabel(QStringLiteral("Layer"), PreviewLabel::Style::caption2, theme.mutedText, false),
            0, Qt::AlignHCenter);
        m_layerCounter = new PreviewLabel({}, PreviewLabel::Style::captionMonospacedDigits, theme.text, true);
        column->addWidget(m_layerCounter, 0, Qt::AlignHCenter);
        m_layerDetail = new PreviewLabel({}, PreviewLabel::Style::caption2, theme.mutedText, false);
        column->addWidget(m_layerDetail, 0, Qt::AlignHCenter);
        m_layerSlider = new QSlider(Qt::Vertical);
        m_layerSlider->setObjectName(QStringLiteral("Layer"));
        m_layerSlider->setAccessibleName(QStringLiteral("Layer"));
        m_layerSlider->setToolTip(QStringLiteral("Scrub through G-code layers"));
        // The range comes before the value: a new slider ends at 99 and would cut a starting layer
        // of 119 down to that.
        m_layerSlider->setRange(0, int(m_document.plates.size()) - 1);
        m_layerSlider->setValue(m_selectedPlateIndex);
        m_layerSlider->setTracking(true);
        connect(m_layerSlider, &QSlider::valueChanged, this, [this](int value) { setSelectedPlateIndex(value); });
        column->addWidget(m_layerSlider, 1, Qt::AlignHCenter);
        m_layerColumn = panelWith(column, 9, 11);
        m_layerColumn->setObjectName(QStringLiteral("layer column"));

        auto* progress = new QVBoxLayout;
        progress->setSpacing(7);
        auto* header = new QHBoxLayout;
        header->addWidget(new PreviewLabel(QStringLiteral("Layer progress"), PreviewLabel::Style::caption, theme.text, true));
        header->addStretch(1);
        m_progressValue = new PreviewLabel({}, PreviewLabel::Style::captionMonospacedDigits, theme.text, true);
        header->addWidget(m_progressValue);
        progress->addLayout(header);
        m_progressSlider = new QSlider(Qt::Horizontal);
        m_progressSlider->setObjectName(QStringLiteral("Layer progress"));
        m_progressSlider->setAccessibleName(QStringLiteral("Layer progress"));
        m_progressSlider->setToolTip(QStringLiteral("Show part of the selected layer toolpath"));
        m_progressSlider->setRange(0, 100);
        m_progressSlider->setValue(m_gcodeProgress);
        m_progressSlider->setFixedHeight(20);
        m_progressSlider->setTracking(true);
        connect(m_progressSlider, &QSlider::valueChanged, this, [this](int value) { setGcodeProgress(value); });
        progress->addWidget(m_progressSlider);
        m_progressPanel = panelWith(progress, 12, 12);
        m_progressPanel->setObjectName(QStringLiteral("layer progress"));
        // layoutChrome uses the same 380, and 190 as its half, to centre the panel; the three
        // belong together.
        m_progressPanel->setFixedWidth(380);
    }
    refreshPlateControls();
}

// Brings the controls in line with the selected index and the progress without telling the runtime
// anything. It ends in a layout because a new text can change a panel's size.
void FilamentModelPreviewWindowView::refreshPlateControls()
{
    const int count = int(m_document.plates.size());
    for (int i = 0; i < m_plateChips.size(); ++i) {
        m_plateChips[i]->setChecked(i == m_selectedPlateIndex);
    }
    if (m_previousButton) {
        m_previousButton->setEnabled(m_selectedPlateIndex >= 1);
        m_nextButton->setEnabled(m_selectedPlateIndex < count - 1);
    }
    // Stands for all the layer controls, which are created together. The index counts from 0 and
    // the display from 1, so index 119 of 120 reads "120 / 120".
    if (m_layerCounter) {
        m_layerCounter->setText(QString::asprintf("%lld / %lld", static_cast<long long>(m_selectedPlateIndex + 1),
            static_cast<long long>(count)));
        const bool inList = m_selectedPlateIndex >= 0 && m_selectedPlateIndex < count;
        const QString detail = inList ? layerDetailText(m_document.plates[m_selectedPlateIndex].name) : QString();
        m_layerDetail->setText(detail);
        m_layerDetail->setVisible(!detail.isEmpty());
        if (m_layerSlider->value() != m_selectedPlateIndex) {
            // Without the blocker, valueChanged would lead back into setSelectedPlateIndex in the
            // middle of a refresh. When the slider itself caused the change, the values already
            // agree and this is skipped.
            const QSignalBlocker block(m_layerSlider);
            m_layerSlider->setValue(m_selectedPlateIndex);
        }
        m_progressValue->setText(QString::asprintf("%lld%%", static_cast<long long>(m_gcodeProgress)));
        if (m_progressSlider->value() != m_gcodeProgress) {
            const QSignalBlocker block(m_progressSlider);
            m_progressSlider->setValue(m_gcodeProgress);
        }
    }
    layoutChrome();
}

// Chips, arrow buttons and the layer slider all change the selection through here. An index out of
// range is clamped, so with three plates 7 becomes 2 and -1 becomes 0; the current index returns
// before the runtime is called.
void FilamentModelPreviewWindowView::setSelectedPlateIndex(int index)
{
    const int count = int(m_document.plates.size());
    if (count == 0) {
        return;
    }
    index = std::clamp(index, 0, count - 1);
    if (index == m_selectedPlateIndex) {
        return;
    }
    m_selectedPlateIndex = index;
    runtime().selectPlate(m_document.rendererView, index);
    // A newly selected layer starts at full progress. If it is at 100 already, this call returns
    // early without a refresh, which is why the refresh below is needed; coming from 40, the
    // controls are refreshed twice with the same result. The index must be stored by now, as the
    // inner refresh reads it.
    setGcodeProgress(100);
    refreshPlateControls();
}

// Values are clamped, so 140 counts as 100. The number is stored before the refresh, which reads
// it back for the label and the slider.
void FilamentModelPreviewWindowView::setGcodeProgress(int percent)
{
    percent = std::clamp(percent, 0, 100);
    if (percent == m_gcodeProgress) {
        return;
    }
    m_gcodeProgress = percent;
    runtime().setGcodeProgress(m_document.rendererView, percent);
    refreshPlateControls();
}

// Keeps the choice as given but passes on its normalized form, and only if that differs from the
// document's axis and a callback is set. Nothing is turned here; acting on the new axis is up to
// the callback.
void FilamentModelPreviewWindowView::setSelectedUpAxis(const QString& axis)
{
    m_selectedUpAxis = axis;
    const QString normalized = normalizedPreviewUpAxis(axis);
    if (normalized != m_document.upAxis && m_document.onUpAxisChange) {
        m_document.onUpAxisChange(normalized);
    }
}

void FilamentModelPreviewWindowView::previousPlate()
{
    setSelectedPlateIndex(std::max(m_selectedPlateIndex - 1, 0));
}

void FilamentModelPreviewWindowView::nextPlate()
{
    // On the last of three plates this gives min(3, 2) = 2, the current index, which
    // setSelectedPlateIndex ignores.
    setSelectedPlateIndex(std::min(m_selectedPlateIndex + 1, int(m_document.plates.size()) - 1));
}

void FilamentModelPreviewWindowView::clearMeasurements()
{
    runtime().clearMeasurements(m_document.rendererView);
}

void FilamentModelPreviewWindowView::fit()
{
    runtime().fitView(m_document.rendererView);
}

QString FilamentModelPreviewWindowView::noteText() const
{
    return m_note ? m_note->shownText() : QString();
}

void FilamentModelPreviewWindowView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The constructor sets the starting plate without telling the runtime, and
    // setSelectedPlateIndex would ignore that same index, so the first show sends it. Later shows
    // need not, as each change since then was sent when it happened.
    if (!m_shownOnce) {
        m_shownOnce = true;
        if (showsPlateNavigator()) {
            runtime().selectPlate(m_document.rendererView, m_selectedPlateIndex);
        }
    }
}

void FilamentModelPreviewWindowView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_document.rendererView) {
        m_document.rendererView->setGeometry(rect());
    }
    // Needed when there is no renderer, whose resize would otherwise lead here through the event
    // filter.
    layoutChrome();
}

// Only listens: the base class returns false, so the events still reach the view and the note.
bool FilamentModelPreviewWindowView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_document.rendererView && event->type() == QEvent::Resize) {
        layoutChrome();
    }
    if (watched == m_note && (event->type() == QEvent::Show || event->type() == QEvent::LayoutRequest)) {
        layoutChrome();
    }
    return QWidget::eventFilter(watched, event);
}

void FilamentModelPreviewWindowView::layoutChrome()
{
    if (!m_overlay) {
        return;
    }
    // The overlay has no layout to size it, so it takes its parent's full area first; the panels
    // below are placed in its coordinates.
    const QRect area = m_overlay->parentWidget()->rect();
    m_overlay->setGeometry(area);
    const QRect inner = area.adjusted(16, 16, -16, -16);
    m_topBar->setGeometry(inner.left(), inner.top(), inner.width(), std::max(m_topBar->sizeHint().height(), 34));
    if (m_note) {
        // The width comes before the size hint, since wrapping decides the height. A view 400 wide
        // leaves 368 inside the margins and 344 for the text.
        m_note->setTextWidth(std::min(480, inner.width() - 2 * 12));
        const QSize hint = m_note->sizeHint();
        const int width = std::min(hint.width(), inner.width());
        // QRect's bottom() is the last row inside, hence the + 1 before the gap of 10. A bar at 16
        // that is 34 high has its bottom at 49, and the note starts at 60. The bar must therefore
        // be placed first.
        m_note->setGeometry(area.center().x() - width / 2, m_topBar->geometry().bottom() + 1 + 10, width, hint.height());
    }
    if (m_help) {
        const QSize hint = m_help->sizeHint();
        const int width = std::min(hint.width(), inner.width());
        m_help->setGeometry(inner.left(), inner.bottom() + 1 - hint.height(), width, hint.height());
    }
    if (m_plateNavigator) {
        const QSize hint = m_plateNavigator->sizeHint();
        const int width = std::min(hint.width(), inner.width());
        m_plateNavigator->setGeometry(area.center().x() - width / 2, area.bottom() + 1 - 16 - hint.height(), width,
            hint.height());
    }
    if (m_layerColumn) {
        // Keeps clear of the top bar and the progress panel: in a view 600 high the column runs
        // from 88 to 524. Below a height of 284 the least height of 120 wins and the column
        // reaches past that lower bound.
        const int top = area.top() + 88;
        const int bottom = area.bottom() + 1 - 76;
        m_layerColumn->setGeometry(area.right() + 1 - 16 - 88, top, 88, std::max(bottom - top, 120));
        // Built in the same branch as the layer column, so the test above covers it too.
        const QSize hint = m_progressPanel->sizeHint();
        m_progressPanel->setGeometry(area.center().x() - 190, area.bottom() + 1 - 16 - hint.height(), 380,
            hint.height());
    }
}

} // namespace brimwell
