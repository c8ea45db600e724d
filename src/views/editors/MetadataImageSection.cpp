/*
 * Keeps the ordered image list of one model and shows it as a strip of tiles. The constructor
 * starts from what the model record carries; loadStoredImages then puts the library's list in its
 * place and appends the files added meanwhile. Adding, moving and removing work on a copy of the
 * list and hand it to setImages, which stores it, rebuilds the strip and emits the change. Two
 * flags, m_imagesKnown and m_isLoadingImages, decide whether the list may be changed and whether
 * it may be saved. Pictures come from the ThumbnailLoader, and tiles still without one are tried
 * again whenever it reports an image ready.
 */
#include "views/editors/MetadataImageSection.h"

#include "app/state/ErrorDescription.h"
#include "app/state/AppState.h"
#include "platform/SidewaysScrollArea.h"
#include "platform/UserDialogs.h"
#include "services/library/LocalLibraryReader.h"
#include "views/thumbnails/ThumbnailLoader.h"
#include "views/editors/EditorPanelChrome.h"
#include "views/editors/MetadataEditorRules.h"
#include "views/editors/MetadataImageTile.h"
#include "views/style/Palette.h"
#include "views/style/RoundedBox.h"
#include "views/style/SystemSymbol.h"
#include "views/style/TextStyles.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace brimwell {

namespace {

// Passed to the loader with each picture request; the tile scales the result to its own picture
// area.
constexpr int pictureSize = 256;

QLabel* imageSectionLabel(const QString& text, TextStyle style, QFont::Weight weight, const QColor& colour, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // The message label can hold file names and error texts, so markup in them must show as plain
    // characters.
    label->setTextFormat(Qt::PlainText);
    label->setFont(textStyleFont(style, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// "No images yet" in a dark rounded square.
class ImagePlaceholder : public QWidget {
public:
    explicit ImagePlaceholder(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(112, 112);
        // showsPlaceholder finds the widget by this name.
        setObjectName(QStringLiteral("imagePlaceholder"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintRoundedBox(painter, rect(), withOpacity(Qt::black, 0.22), Palette::border());
        const int side = 24;
        const QFont font = textStyleFont(TextStyle::caption);
        const int textHeight = QFontMetrics(font).height();
        // Symbol, a gap of 7 and the text are centred as one block. With a text height of 14, top
        // is (112 - 24 - 7 - 14) / 2 = 33 and the text starts at 33 + 31 = 64.
        const int top = (height() - side - 7 - textHeight) / 2;
        painter.drawPixmap((width() - side) / 2, top,
                           systemSymbolPixmap(QStringLiteral("photo"), side, Palette::secondaryText(), devicePixelRatioF()));
        painter.setFont(font);
        painter.setPen(Palette::secondaryText());
        painter.drawText(QRect(0, top + side + 7, width(), textHeight), Qt::AlignCenter, QStringLiteral("No images yet"));
    }
};

} // namespace

// m_imagesKnown starts out true, so the list taken from the record can be changed and saved as it
// is until loadStoredImages begins a read. The strip is built last because rebuildStrip uses the
// button, labels and layout created before it.
MetadataImageSection::MetadataImageSection(const ModelItem& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_images(metadataInitialImages(model))
    , m_savesFirstImageAsStoredThumbnail(!model.storedThumbnailImageBase64.value_or(QString()).isEmpty())
    , m_loader(new ThumbnailLoader(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    auto* dividerBox = new QVBoxLayout;
    dividerBox->setContentsMargins(0, 4, 0, 4);
    dividerBox->addWidget(makeEditorDivider(this));
    layout->addLayout(dividerBox);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(imageSectionLabel(QStringLiteral("Images"), TextStyle::headline, QFont::DemiBold, Palette::secondaryText(), this));
    m_summary = imageSectionLabel(QString(), TextStyle::caption, QFont::Normal, Palette::secondaryText(), this);
    titles->addWidget(m_summary);
    header->addLayout(titles);
    header->addStretch(1);
    m_addButton = new QPushButton(tintedSystemSymbol(QStringLiteral("plus"), QColor(Qt::white)), QStringLiteral("Add"), this);
    connect(m_addButton, &QPushButton::clicked, this, &MetadataImageSection::addImages);
    header->addWidget(m_addButton, 0, Qt::AlignVCenter);
    layout->addLayout(header);

    m_scroll = new SidewaysScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("imageStrip"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_strip = new QWidget(m_scroll);
    m_strip->setAutoFillBackground(false);
    m_stripLayout = new QHBoxLayout(m_strip);
    m_stripLayout->setContentsMargins(0, 2, 0, 2);
    m_stripLayout->setSpacing(9);
    m_scroll->setWidget(m_strip);
    m_strip->setAutoFillBackground(false);
    // The tile height of 132 plus the strip's margins of 2 above and below.
    m_scroll->setFixedHeight(132 + 4);
    layout->addWidget(m_scroll);

    m_message = imageSectionLabel(QString(), TextStyle::caption, QFont::Normal, Palette::secondaryText(), this);
    m_message->setWordWrap(false);
    m_message->hide();
    layout->addWidget(m_message);

    // The signal's argument is not needed: requestPictures goes through the tiles and asks again
    // for those that lack a picture.
    connect(m_loader, &ThumbnailLoader::imageReady, this, [this](const QString&) { requestPictures(); });
    rebuildStrip();
}

MetadataImageSection::~MetadataImageSection() = default;

std::optional<QStringList> MetadataImageSection::imagesToSave() const
{
    if (!m_imagesKnown || m_isLoadingImages) {
        return std::nullopt;
    }
    return m_images;
}

// A coroutine that may resume after the editor is closed. It uses appState only before its first
// co_await, and after a wait it checks `self` before touching a member. With the remote library
// active it returns before changing any state, so the current list stays in use.
QCoro::Task<void> MetadataImageSection::loadStoredImages(AppState& appState)
{
    if (appState.isRemoteLibraryActive()) {
        co_return;
    }
    // Becomes null when the section is destroyed, which `this` could not tell after a wait.
    QPointer<MetadataImageSection> self(this);
    // Both flags are set before the rebuild, which reads them: the strip then shows the progress
    // bar while Add stays enabled.
    m_isLoadingImages = true;
    m_imagesKnown = false;
    m_addedDuringLoad.clear();
    rebuildStrip();

    const LocalLibraryReader reader{QUrl::fromLocalFile(appState.libraryRootPath()), std::nullopt, QString(), std::nullopt};
    // Copied into the coroutine, so the read does not depend on m_model, which goes away with the
    // section.
    const QString modelID = m_model.id;
    QList<ModelImageItem> stored;
    // An error is kept as text and dealt with after the try block, so the one check of `self`
    // below covers success and failure alike. A failed thumbnail read also fails the whole load,
    // even when the images themselves were read.
    std::optional<QString> failure;
    try {
        auto loading = reader.loadImages(modelID);
        stored = co_await std::move(loading);
        // A stored thumbnail the library load left unread is read now: the
        // list saved back must hold it, or saving would drop it.
        if (self && m_model.unreadThumbnail) {
            auto reading = loadThumbnail(m_model);
            // Received in a local first, because the section, and m_model with it, may be gone
            // when this wait ends.
            ModelItem read = co_await std::move(reading);
            if (self) {
                m_model = std::move(read);
            }
        }
    } catch (...) {
        failure = currentErrorDescription();
    }
    if (!self) {
        co_return;
    }
    // Must be cleared before either setImages call below, or the rebuilt strip would still show
    // progress.
    m_isLoadingImages = false;
    if (failure) {
        // The list keeps what it had, but it is not the library's list: it is
        // not saved over the stored images, so it cannot be changed either
        // (a change that Save would drop without a word).
        m_imageMessage = *failure + QStringLiteral(" The images cannot be changed until they can be read.");
        m_addedDuringLoad.clear();
        // The list is unchanged; the call is made for the rebuild, which shows the message and
        // turns the buttons off as m_imagesKnown is still false, and for the signal.
        setImages(m_images);
        co_return;
    }
    QStringList images = metadataStoredImages(m_model, stored);
    // m_images is about to be replaced, so the files added during the read are put back from their
    // own list. Stored images T, A and an added N give T, A, N.
    images += m_addedDuringLoad;
    m_addedDuringLoad.clear();
    // Worked out again because the read above may have given the model its stored thumbnail.
    m_savesFirstImageAsStoredThumbnail = !m_model.storedThumbnailImageBase64.value_or(QString()).trimmed().isEmpty();
    m_imagesKnown = true;
    m_imageMessage.reset();
    setImages(images);
}

void MetadataImageSection::addImages()
{
    // Checked before the panel opens, so nobody chooses files that would then be refused.
    // addImageFiles checks again for callers that pass paths directly.
    if (!canChangeImages()) {
        return;
    }
    OpenPanelRequest request;
    request.message = QStringLiteral("Choose images to add to this model.");
    request.canChooseFiles = true;
    request.canChooseDirectories = false;
    request.allowsMultipleSelection = true;
    // The upper-case forms are listed too, for a panel that matches patterns by exact case.
    request.allowedFilePatterns = {QStringLiteral("*.png"),  QStringLiteral("*.jpg"),  QStringLiteral("*.jpeg"),
                                   QStringLiteral("*.bmp"),  QStringLiteral("*.gif"),  QStringLiteral("*.webp"),
                                   QStringLiteral("*.PNG"),  QStringLiteral("*.JPG"),  QStringLiteral("*.JPEG"),
                                   QStringLiteral("*.BMP"),  QStringLiteral("*.GIF"),  QStringLiteral("*.WEBP")};
    const QStringList chosen = UserDialogs::current().runOpenPanel(request);
    if (!chosen.isEmpty()) {
        addImageFiles(chosen);
    }
}

bool MetadataImageSection::canChangeImages() const
{
    // Files added while the stored images load are kept after them.
    return m_imagesKnown || m_isLoadingImages;
}

// Works on a copy and hands it over once at the end, so several files cause one rebuild and one
// signal. The bytes are stored as read, without decoding them as an image.
void MetadataImageSection::addImageFiles(const QStringList& paths)
{
    if (!canChangeImages()) {
        return;
    }
    QStringList images = m_images;
    int added = 0;
    for (const QString& path : paths) {
        QFile file(path);
        QByteArray bytes;
        bool ok = file.open(QIODevice::ReadOnly);
        if (ok) {
            bytes = file.readAll();
            // readAll gives back what it got even when reading broke off, so the error state is
            // what tells a partial file from a complete one.
            ok = file.error() == QFileDevice::NoError;
        }
        if (!ok) {
            m_imageMessage = QStringLiteral("Could not add ") + QFileInfo(path).fileName() + QStringLiteral(": ")
                + file.errorString();
            continue;
        }
        const QString text = QString::fromLatin1(bytes.toBase64());
        images.append(text);
        // The running load will replace m_images, so the text is also remembered where that load
        // picks it up.
        if (m_isLoadingImages) {
            m_addedDuringLoad.append(text);
        }
        ++added;
    }
    if (added > 0) {
        m_imageMessage = metadataAddedImagesMessage(added);
    }
    // Called even when no file was added, since the rebuild is what brings the message to its
    // label.
    setImages(images);
}

// A move beyond either end leaves the list as it was, but the strip is still rebuilt and
// imagesChanged still emitted.
void MetadataImageSection::moveImage(qsizetype index, int offset)
{
    if (!canChangeImages()) {
        return;
    }
    QStringList images = m_images;
    moveMetadataImage(images, index, offset);
    setImages(images);
}

// Later images move up one place. Removing index 0 from A, B, C leaves B, C, and B is then
// captioned "Thumbnail".
void MetadataImageSection::removeImage(qsizetype index)
{
    if (!canChangeImages()) {
        return;
    }
    QStringList images = m_images;
    removeMetadataImage(images, index);
    setImages(images);
}

QString MetadataImageSection::imageSummary() const
{
    return metadataImageSummary(m_images.size(), m_savesFirstImageAsStoredThumbnail);
}

QList<MetadataImageTile*> MetadataImageSection::tiles() const
{
    // Replaced tiles do not turn up here although their deletion is deferred, because rebuildStrip
    // takes them out of m_strip at once. Sorting frees callers from the order of the child list.
    QList<MetadataImageTile*> result = m_strip->findChildren<MetadataImageTile*>(Qt::FindDirectChildrenOnly);
    std::sort(result.begin(), result.end(), [](auto* a, auto* b) { return a->index() < b->index(); });
    return result;
}

bool MetadataImageSection::showsPlaceholder() const
{
    return m_strip->findChild<QWidget*>(QStringLiteral("imagePlaceholder"), Qt::FindDirectChildrenOnly) != nullptr;
}

bool MetadataImageSection::showsProgress() const
{
    return m_strip->findChild<QWidget*>(QStringLiteral("imageProgress"), Qt::FindDirectChildrenOnly) != nullptr;
}

// The one way m_images changes after construction. The list is stored first because the rebuild
// reads it, and the signal comes last so that listeners find list and strip in agreement.
void MetadataImageSection::setImages(const QStringList& images)
{
    m_images = images;
    rebuildStrip();
    emit imagesChanged();
}

void MetadataImageSection::rebuildStrip()
{
    // takeAt hands over the layout item, which must be deleted here, and returns null once the
    // layout is empty. The trailing stretch is an item without a widget.
    while (QLayoutItem* item = m_stripLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            // Deferred because a rebuild can start from a click on a button of one of these tiles;
            // deleting the tile at once would destroy the sender while its signal is still being
            // delivered.
            widget->deleteLater();
        }
        delete item;
    }
    if (m_isLoadingImages) {
        auto* frame = new QWidget(m_strip);
        frame->setObjectName(QStringLiteral("imageProgress"));
        frame->setFixedSize(92, 112);
        auto* frameLayout = new QVBoxLayout(frame);
        auto* progress = new QProgressBar(frame);
        // An empty range makes the bar a busy indicator, as no share of the work is known.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedSize(56, 6);
        frameLayout->addWidget(progress, 0, Qt::AlignCenter);
        m_stripLayout->addWidget(frame, 0, Qt::AlignTop);
    } else if (!m_images.isEmpty()) {
        const qsizetype count = m_images.size();
        // The callbacks capture the position by value. That holds because a list change rebuilds
        // the strip, so no tile outlives the numbering it was made with.
        for (qsizetype index = 0; index < count; ++index) {
            MetadataImageTile::Actions actions;
            actions.moveUp = [this, index] { moveImage(index, -1); };
            actions.moveDown = [this, index] { moveImage(index, +1); };
            actions.remove = [this, index] { removeImage(index); };
            m_stripLayout->addWidget(new MetadataImageTile(index, count, std::move(actions), m_strip), 0, Qt::AlignTop);
        }
        requestPictures();
    } else {
        m_stripLayout->addWidget(new ImagePlaceholder(m_strip), 0, Qt::AlignTop);
    }
    // Takes up the spare width, which keeps the tiles at the left.
    m_stripLayout->addStretch(1);
    // Changes of state end in a rebuild, so the enabled states, summary and message are refreshed
    // here together. After a failed read the tiles stay visible but their buttons are off.
    m_addButton->setEnabled(canChangeImages());
    m_strip->setEnabled(canChangeImages());
    m_summary->setText(imageSummary());
    m_message->setText(m_imageMessage.value_or(QString()));
    m_message->setVisible(m_imageMessage.has_value());
}

void MetadataImageSection::requestPictures()
{
    // Pictures decode off the main thread; each tile is drawn again when its
    // picture arrives.
    for (MetadataImageTile* tile : tiles()) {
        const qsizetype index = tile->index();
        // Tiles that have a picture are passed over, so calling this for each arriving image asks
        // only for what is still missing. While the stored images load there are no tiles and
        // nothing is requested.
        if (index >= m_images.size() || tile->hasImage()) {
            continue;
        }
        const QString& text = m_images.at(index);
        if (std::optional<QImage> image = m_loader->image(metadataImageCacheKey(index, text), text, pictureSize)) {
            tile->setImage(image);
        }
    }
}

} // namespace brimwell
