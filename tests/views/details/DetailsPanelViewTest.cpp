// The details column over a controller: what it shows for each kind of
// model, which actions it offers, the images and the favourite star.

#include "views/ViewFixtures.h"
#include "views/details/DetailsActionRecorder.h"

#include "platform/Workspace.h"
#include "support/ProcessorTime.h"
#include "support/WidgetGrab.h"
#include "views/details/DetailLinkButton.h"
#include "platform/ShownTextCut.h"
#include "views/style/WrappedTextLabel.h"
#include "views/details/DetailsHeroImageView.h"
#include "views/details/DetailsPanelView.h"
#include "views/details/DetailsStripTileView.h"
#include "views/details/FavouriteStarButton.h"
#include "views/thumbnails/ThumbnailLoader.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace brimwell;
using test::DetailsActionRecorder;
using test::imageBase64;
using test::makeModel;

namespace {

// Takes the Workspace handler for as long as it lives, so a clicked link ends up in the list
// instead of in a browser. The handler holds a pointer to this object, so the destructor has to
// unset it before the list goes away.
struct DetailsWorkspace {
    DetailsWorkspace()
    {
        Workspace::setHandler([this](Workspace::Action, const QString& target) {
            // The kind of action is ignored, so a request of any kind lengthens the list and a
            // count of it covers them all.
            opened.append(target);
            return true;
        });
    }
    ~DetailsWorkspace() { Workspace::setHandler(nullptr); }
    QStringList opened;
};

// One shown panel with its own state and recorder. Tests change the state through select or the
// state's setters and then read the panel's child widgets by object name.
struct DetailsPanelFixture {
    explicit DetailsPanelFixture(bool withActions = true)
    {
        state.setIsOnboardingVisible(false);
        // With no loader the only pictures are those the model carries itself. A test that wants
        // loaded ones sets its own loader before it selects.
        state.setModelImagesLoader(nullptr);
        // Without actions the panel gets a default-constructed DetailsActions, which stands for a
        // controller that offers none of them.
        panel = std::make_unique<DetailsPanelView>(state, withActions ? recorder.actions() : DetailsActions{});
        panel->resize(DetailsPanelView::columnWidth, 900);
        panel->show();
        // An ASSERT would not compile here, because it returns from the enclosing function and a
        // constructor cannot do that.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    }

    // Makes the model the library's only one and selects it. Calling it again with the same id and
    // changed fields must refresh the column, and several tests depend on that.
    void select(const ModelItem& model)
    {
        state.setModels({model});
        state.selectModel(model);
        settle();
    }

    // Runs events on both sides of the wait. The first round lets queued updates ask for their
    // pictures, so that the loader has something to wait for; the second delivers what its work
    // posted back to this thread.
    void settle()
    {
        QCoreApplication::processEvents();
        panel->thumbnails().waitUntilIdle();
        QCoreApplication::processEvents();
    }

    // Gives null when no child has that name and type, which is how the tests check that a part is
    // absent. Hidden children are found too, so a result does not prove that the part can be seen.
    template <typename T = QPushButton>
    T* find(const char* name) const
    {
        return panel->findChild<T*>(QString::fromLatin1(name));
    }

    // Collects the text of both label classes, QLabels first and wrapped labels after them, so the
    // order is not the reading order. Captions of buttons are not included.
    QStringList labelTexts() const
    {
        QStringList texts;
        for (QLabel* label : panel->findChildren<QLabel*>()) {
            // Visibility is judged relative to the panel: a label hidden by itself or by a parent
            // in between is left out, while one merely scrolled out of sight still counts.
            if (label->isVisibleTo(panel.get())) {
                texts.append(label->text());
            }
        }
        for (WrappedTextLabel* label : panel->findChildren<WrappedTextLabel*>()) {
            if (label->isVisibleTo(panel.get())) {
                texts.append(label->text());
            }
        }
        return texts;
    }

    // Sends a real mouse click, so a disabled button does not react. Events run afterwards and may
    // replace widgets, so a pointer fetched before the click should be looked up again unless the
    // test means to check that it survives.
    void click(QAbstractButton* button)
    {
        // A failure here leaves only this helper. The calling test is marked as failed but carries
        // on with its next line.
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        QCoreApplication::processEvents();
    }

    // The state and the recorder are declared before the panel so that they are destroyed after
    // it, since the panel is built on both.
    AppState state;
    DetailsActionRecorder recorder;
    std::unique_ptr<DetailsPanelView> panel;
};

// Builds a model lying at the top of the library. The file type keeps the case it is given while
// the file name gets it in lower case: id m1 with type STL becomes m1.stl.
ModelItem modelOfType(const QString& id, const QString& type, bool isPackage = false)
{
    ModelItem model = makeModel(id, QStringLiteral("Model ") + id);
    model.fileType = type;
    model.fileName = id + QLatin1Char('.') + type.toLower();
    model.relativePath = model.fileName;
    model.isPackage = isPackage;
    model.fileSize = QStringLiteral("12 KB");
    return model;
}

// Makes an extra picture of one colour. The id matters most, since it is what the selection and
// the large image are compared by.
ModelImageItem image(const QString& id, const QColor& colour, const QString& caption = QString())
{
    ModelImageItem item;
    item.id = id;
    item.imageBase64 = imageBase64(colour, 80, 60);
    item.caption = caption;
    return item;
}

TEST(DetailsPanelView, CardWithoutSelectionAndTheFivePartsWithOne)
{
    DetailsPanelFixture f;
    EXPECT_NE(f.find<QWidget>("noModelSelectedCard"), nullptr);
    EXPECT_EQ(f.find("primaryButton"), nullptr);

    f.select(modelOfType(QStringLiteral("m1"), QStringLiteral("STL")));
    EXPECT_EQ(f.find<QWidget>("noModelSelectedCard"), nullptr);
    const QStringList texts = f.labelTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Details")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Model m1")));
    EXPECT_TRUE(texts.contains(QStringLiteral("by Unknown author")));
    EXPECT_NE(f.panel->heroImage(), nullptr);
    EXPECT_NE(f.find("primaryButton"), nullptr);
    EXPECT_NE(f.find("relatedFilesButton"), nullptr);
    // The picture is written out for a person to look at; nothing here compares it.
    test::grabWidgetToPng(f.panel.get(), QStringLiteral("details-panel-stl"));

    // Clearing the selection bypasses the select helper, so the test has to settle by itself
    // before it looks for the card again.
    f.state.selectModel(std::nullopt);
    f.settle();
    EXPECT_NE(f.find<QWidget>("noModelSelectedCard"), nullptr);
    EXPECT_EQ(f.find("primaryButton"), nullptr);
}

TEST(DetailsPanelView, ButtonsFollowTheModelAndCallTheirActions)
{
    // Each row gives a model and what the column must offer for it. STL in either case goes to the
    // slicer and a png opens in its default application. Only the package rows offer the archive,
    // and only the described rows the description.
    const struct {
        const char* type;
        bool isPackage;
        bool hasDescription;
        const char* primaryTitle;
        const char* primaryCall;
        bool showsDescription;
        bool showsArchive;
        // Read only when the archive button is expected, so the zeros in the other rows are never
        // compared. Next to a description button the archive button is capped at 116 pixels;
        // without one it keeps QWIDGETSIZE_MAX, Qt's value for no limit.
        int archiveMaximumWidth;
    } cases[] = {
        {"STL", false, false, "Send to Slicer", "openModel", false, false, 0},
        {"stl", false, true, "Send to Slicer", "openModel", true, false, 0},
        {"png", false, false, "Open", "openModelInDefaultApplication", false, false, 0},
        {"zip", true, true, "Send to Slicer", "openModel", true, true, 116},
        {"zip", true, false, "Send to Slicer", "openModel", false, true, QWIDGETSIZE_MAX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.isPackage ? " package" : "") + (c.hasDescription ? " described" : ""));
        // A new fixture for each row starts with an empty list of calls, which the comparison at
        // the end of the loop needs.
        DetailsPanelFixture f;
        ModelItem model = modelOfType(QStringLiteral("m"), QString::fromLatin1(c.type), c.isPackage);
        if (c.hasDescription) {
            model.richDescription = QStringLiteral("<p>How to print it</p>");
        }
        f.select(model);

        QPushButton* primary = f.find("primaryButton");
        ASSERT_NE(primary, nullptr);
        EXPECT_EQ(primary->text(), QString::fromLatin1(c.primaryTitle));
        f.click(primary);
        f.click(f.find("previewButton"));
        f.click(f.find("relatedFilesButton"));
        // The recorder notes a call as the action's name, a space and the model's id, such as
        // "openModel m". The list is in the order of the clicks above and grows with the optional
        // buttons below.
        QStringList expected{QString::fromLatin1(c.primaryCall) + QStringLiteral(" m"), QStringLiteral("previewModel m"),
                             QStringLiteral("showRelatedFiles m")};
        EXPECT_LE(f.find("previewButton")->width(), 116);

        QPushButton* description = f.find("fullDescriptionButton");
        QPushButton* archive = f.find("openArchiveButton");
        // Compares presence in both directions, so a button that appears where it should not fails
        // as surely as a missing one.
        EXPECT_EQ(description != nullptr, c.showsDescription);
        EXPECT_EQ(archive != nullptr, c.showsArchive);
        if (description) {
            f.click(description);
            expected.append(QStringLiteral("showDescription m"));
        }
        if (archive) {
            EXPECT_EQ(archive->maximumWidth(), c.archiveMaximumWidth);
            f.click(archive);
            expected.append(QStringLiteral("loadArchiveContents m"));
            // Opening an archive also leaves a message in the status text. The test without
            // actions checks the reverse, that a click on the disabled button leaves the status
            // empty.
            EXPECT_EQ(f.state.statusText(), QStringLiteral("Opening archive"));
        }
        // The whole list is compared, so a call made twice, out of order or for another model
        // fails here.
        EXPECT_EQ(f.recorder.calls, expected);
    }
}

// A missing action must disable its button rather than remove it. The model is a zip package so
// that the archive button is among those offered.
TEST(DetailsPanelView, ActionsTheControllerLacksAreOfferedDisabled)
{
    DetailsPanelFixture f(false);
    ModelItem model = modelOfType(QStringLiteral("m"), QStringLiteral("zip"), true);
    f.select(model);
    for (const char* name : {"primaryButton", "previewButton", "relatedFilesButton", "openArchiveButton"}) {
        ASSERT_NE(f.find(name), nullptr) << name;
        EXPECT_FALSE(f.find(name)->isEnabled()) << name;
    }
    // Qt does not pass a click on to a disabled button, so neither an action nor its status
    // message may follow.
    f.click(f.find("openArchiveButton"));
    EXPECT_EQ(f.state.statusText(), QString());
}

TEST(DetailsPanelView, ModelWithoutImagesShowsPlaceholdersAndOneInertTile)
{
    DetailsPanelFixture f;
    f.select(modelOfType(QStringLiteral("m"), QStringLiteral("3mf")));
    EXPECT_EQ(f.panel->heroImage()->shownContent(), QStringLiteral("placeholder"));
    // The strip is never empty: without pictures it holds a single tile that has no image, no
    // tooltip and no reaction to clicks.
    ASSERT_EQ(f.panel->stripTiles().size(), 1);
    DetailsStripTileView* tile = f.panel->stripTiles().first();
    EXPECT_FALSE(tile->image().has_value());
    EXPECT_FALSE(tile->isEnabled());
    EXPECT_TRUE(tile->toolTip().isEmpty());
    // The tile and the large image keep these sizes with nothing to show, so their space does not
    // depend on a picture being there.
    EXPECT_EQ(tile->size(), QSize(78, 78));
    EXPECT_EQ(f.panel->heroImage()->height(), 240);
}

TEST(DetailsPanelView, StripChoosesTheLargeImageAndMovesTheOutline)
{
    DetailsPanelFixture f;
    ModelItem model = modelOfType(QStringLiteral("m"), QStringLiteral("STL"));
    // The model's own thumbnail becomes the first picture, under the id "m:thumbnail" and with the
    // tooltip "Thumbnail". The extra images follow in their order and use their captions as
    // tooltips.
    model.thumbnailImageBase64 = imageBase64(Qt::red, 80, 60);
    model.extraImages = {image(QStringLiteral("i2"), Qt::green, QStringLiteral("Side")),
                         image(QStringLiteral("i3"), Qt::blue, QStringLiteral("Back"))};
    f.select(model);

    // The list is fetched once and its pointers are used until the end, so the test also relies on
    // the tiles surviving a change of the chosen image. Only their outline may change.
    const QList<DetailsStripTileView*> tiles = f.panel->stripTiles();
    ASSERT_EQ(tiles.size(), 3);
    EXPECT_EQ(tiles[0]->toolTip(), QStringLiteral("Thumbnail"));
    EXPECT_EQ(tiles[2]->toolTip(), QStringLiteral("Back"));
    EXPECT_TRUE(tiles[0]->isHighlighted());
    EXPECT_FALSE(tiles[1]->isHighlighted());
    EXPECT_EQ(f.panel->heroImage()->image()->id, QStringLiteral("m:thumbnail"));
    EXPECT_EQ(f.panel->heroImage()->shownContent(), QStringLiteral("image"));

    f.click(tiles[2]);
    // The large image gets its picture through the loader, so its content is read only after the
    // loader is idle.
    f.settle();
    // The choice is kept in the state, not only in the panel. That is why setting the id on the
    // state further down moves the large image as well.
    EXPECT_EQ(f.state.selectedCarouselImageID(), QStringLiteral("i3"));
    EXPECT_EQ(f.panel->heroImage()->image()->id, QStringLiteral("i3"));
    EXPECT_FALSE(tiles[0]->isHighlighted());
    EXPECT_TRUE(tiles[2]->isHighlighted());
    EXPECT_EQ(f.panel->heroImage()->shownContent(), QStringLiteral("image"));

    // An id that matches no image shows the first large and outlines none.
    f.state.setSelectedCarouselImageID(QStringLiteral("gone"));
    // Read without settling, so the panel has to follow the state's change at once.
    EXPECT_EQ(f.panel->heroImage()->image()->id, QStringLiteral("m:thumbnail"));
    for (DetailsStripTileView* tile : tiles) {
        EXPECT_FALSE(tile->isHighlighted());
    }
}

TEST(DetailsPanelView, LongStripScrollsSidewaysWithAPlainWheel)
{
    DetailsPanelFixture f;
    ModelItem model = modelOfType(QStringLiteral("m"), QStringLiteral("STL"));
    for (int i = 0; i < 9; ++i) {
        // Nine hues from 0 to 320 in steps of 40 stay within the 0 to 359 that HSV allows and give
        // each tile its own colour.
        model.extraImages.append(image(QStringLiteral("i%1").arg(i), QColor::fromHsv(i * 40, 200, 200)));
    }
    f.select(model);
    auto* strip = f.panel->findChild<QScrollArea*>(QStringLiteral("imageStrip"));
    ASSERT_NE(strip, nullptr);
    // If the tiles fitted into the column there would be nothing to scroll and the wheel check
    // below would mean nothing.
    ASSERT_GT(strip->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(strip->horizontalScrollBar()->value(), 0);
    const QPointF inside = strip->viewport()->rect().center();
    // One notch of an ordinary mouse wheel: 120 units downwards, nothing sideways and no pixel
    // delta. A QScrollArea hands such an event to its vertical bar by default, so the strip has to
    // turn it into sideways movement itself.
    QWheelEvent down(inside, strip->viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    // Goes to the viewport because that is the widget a real wheel event reaches when the pointer
    // is over the tiles.
    QApplication::sendEvent(strip->viewport(), &down);
    EXPECT_GT(strip->horizontalScrollBar()->value(), 0);
}

TEST(DetailsPanelView, ImagesLoadedAfterSelectionJoinTheStrip)
{
    DetailsPanelFixture f;
    // Has to be set before the selection, which is what starts the loading. The lambda captures
    // nothing and takes the model by value, so the coroutine depends on no object outside its own
    // frame.
    f.state.setModelImagesLoader([](ModelItem) -> QCoro::Task<QList<ModelImageItem>> {
        co_return QList<ModelImageItem>{image(QStringLiteral("db1"), Qt::yellow), image(QStringLiteral("db2"), Qt::cyan)};
    });
    f.select(modelOfType(QStringLiteral("m"), QStringLiteral("STL")));
    // The images arrive through the event loop, hence the wait of up to five seconds. Two tiles
    // rather than three show that the loaded images take the place of the empty tile.
    QTRY_COMPARE_WITH_TIMEOUT(f.panel->stripTiles().size(), 2, 5000);
    // The new tiles bring pictures of their own to decode, so the panel has to settle a second
    // time.
    f.settle();
    EXPECT_EQ(f.panel->heroImage()->image()->id, QStringLiteral("db1"));
    EXPECT_TRUE(f.panel->stripTiles().first()->image().has_value());
}

TEST(DetailsPanelView, PictureThatDoesNotDecodeShowsThePlaceholder)
{
    DetailsPanelFixture f;
    ModelItem model = modelOfType(QStringLiteral("m"), QStringLiteral("STL"));
    model.thumbnailImageBase64 = QStringLiteral("bm90IGFuIGltYWdl"); // "not an image"
    f.select(model);
    QTRY_COMPARE_WITH_TIMEOUT(f.panel->heroImage()->shownContent(), QStringLiteral("placeholder"), 5000);
    // There is one tile, just as for a model without pictures. The difference is that this one
    // stands for an image, so it stays enabled while the large view falls back to the placeholder.
    ASSERT_EQ(f.panel->stripTiles().size(), 1);
    // A tile of an image that does not decode is still a button.
    EXPECT_TRUE(f.panel->stripTiles().first()->isEnabled());
}

TEST(DetailsPanelView, StarTogglesTheFavouriteAndItsHelp)
{
    DetailsPanelFixture f;
    const ModelItem model = modelOfType(QStringLiteral("m"), QStringLiteral("STL"));
    f.select(model);
    auto* star = f.find<FavouriteStarButton>("favouriteButton");
    ASSERT_NE(star, nullptr);
    EXPECT_FALSE(star->isFavourite());
    EXPECT_EQ(star->toolTip(), QStringLiteral("Add to Favourites"));
    EXPECT_EQ(star->size(), QSize(32, 32));

    f.click(star);
    // Looked up again after every click, because the change of favourite may rebuild the row and
    // leave the old pointer dangling.
    star = f.find<FavouriteStarButton>("favouriteButton");
    // Checks the state as well as the button, so a star that only changes its own look does not
    // pass.
    EXPECT_TRUE(f.state.isFavourite(model));
    EXPECT_TRUE(star->isFavourite());
    EXPECT_EQ(star->toolTip(), QStringLiteral("Remove from Favourites"));
    EXPECT_EQ(star->accessibleName(), QStringLiteral("Remove from Favourites"));

    f.click(star);
    star = f.find<FavouriteStarButton>("favouriteButton");
    EXPECT_FALSE(f.state.isFavourite(model));
    EXPECT_EQ(star->toolTip(), QStringLiteral("Add to Favourites"));
}

TEST(DetailsPanelView, LongTitlesAndLinksWrapAtWordsAndShowWhole)
{
    DetailsPanelFixture f;
    struct Case {
        QString title;
        // Left empty for a title without spaces, which has to break inside its single word; the
        // check of whole words is then skipped.
        QStringList words; // what each line must consist of, whole
    };
    const Case cases[] = {
        {QStringLiteral("core_dodeca_chain_lc_with_a_rather_long_name"), {}},
        {QStringLiteral("Parametric cable clip holder for desks"),
         {"Parametric", "cable", "clip", "holder", "for", "desks"}},
    };
    for (const Case& c : cases) {
        ModelItem model = modelOfType(QStringLiteral("m"), QStringLiteral("STL"));
        model.title = c.title;
        model.sourceUrl = QStringLiteral("https://example.com/models/42 parametric cable clip holder");
        f.select(model);
        auto* title = f.find<WrappedTextLabel>("modelTitle");
        ASSERT_NE(title, nullptr);
        const QStringList lines = title->shownLines();
        // A title that fits on one line would make the checks below pass without any wrapping.
        EXPECT_GE(lines.size(), 2) << c.title.toStdString();
        // Spaces are removed from both sides because a break may swallow the space it falls on.
        // The lines "cable clip" and "holder" join to "cableclipholder", the same as the title
        // without its spaces, while a lost letter or an ellipsis would differ.
        EXPECT_EQ(lines.join(QString()).remove(QLatin1Char(' ')), QString(c.title).remove(QLatin1Char(' ')))
            << "nothing of the title is cut";
        EXPECT_GE(title->height(), title->heightForWidth(title->width())) << "every line has room";
        const QFontMetricsF metrics(title->font());
        for (const QString& line : lines) {
            // Measured with the label's own font, so a line that would be clipped at the right
            // edge fails even though its text is complete.
            EXPECT_LE(metrics.horizontalAdvance(line), title->width()) << line.toStdString();
            if (!c.words.isEmpty()) {
                // A line such as "cable clip" splits into two known words and passes, while "hol"
                // from a broken "holder" does not. A space left at the end of a line would split
                // off an empty word and fail too.
                for (const QString& word : line.split(QLatin1Char(' '))) {
                    EXPECT_TRUE(c.words.contains(word)) << "a word is broken: " << line.toStdString();
                }
            }
        }
    }
}

TEST(DetailsPanelView, AuthorAndSourceLinksOpenOnlyWebAddresses)
{
    // Declared before the fixture so that it outlives the panel, and the handler stays in place as
    // long as a link can be clicked.
    DetailsWorkspace workspace;
    DetailsPanelFixture f;
    ModelItem model = modelOfType(QStringLiteral("m"), QStringLiteral("STL"));
    model.author = QString();
    model.authorUrl = QStringLiteral("https://www.printables.com/@printlab/");
    model.source = QStringLiteral("Printables");
    model.sourceUrl = QStringLiteral("https://www.printables.com/model/42");
    f.select(model);
    // With an address but no name the label ends after "by " and the link button supplies the
    // rest.
    EXPECT_TRUE(f.labelTexts().contains(QStringLiteral("by ")));
    auto* author = f.find<DetailLinkButton>("authorLinkButton");
    auto* source = f.find<DetailLinkButton>("sourceLinkButton");
    ASSERT_NE(author, nullptr);
    ASSERT_NE(source, nullptr);
    // The caption is the last part of the address's path, without the slash at its end.
    EXPECT_EQ(author->text(), QStringLiteral("@printlab"));
    EXPECT_EQ(source->text(), QStringLiteral("printables.com/model/42"));
    f.click(author);
    f.click(source);
    EXPECT_EQ(workspace.opened,
              (QStringList{model.authorUrl, QStringLiteral("https://www.printables.com/model/42")}));

    // Text that is no URL, or an address of another kind, opens nothing.
    model.authorUrl = QStringLiteral("not a link");
    // A well-formed URL, but with the file scheme, so it shows that the scheme is checked and not
    // merely whether the text parses.
    model.sourceUrl = QStringLiteral("file:///etc/passwd");
    f.select(model);
    // Text that is no address is still shown as it stands; only the click does nothing.
    EXPECT_EQ(f.find<DetailLinkButton>("authorLinkButton")->text(), QStringLiteral("not a link"));
    f.click(f.find<DetailLinkButton>("authorLinkButton"));
    f.click(f.find<DetailLinkButton>("sourceLinkButton"));
    // Still the two addresses from before, so neither of the last clicks reached the workspace.
    EXPECT_EQ(workspace.opened.size(), 2);

    model.authorUrl = QString();
    f.select(model);
    EXPECT_EQ(f.find<DetailLinkButton>("authorLinkButton"), nullptr);
}

TEST(DetailsPanelView, InformationSectionsFollowTheModel)
{
    DetailsPanelFixture f;
    ModelItem model = modelOfType(QStringLiteral("m"), QStringLiteral("STL"));
    // Six of the nine tags are listed and the rest are counted, which gives "a, b, c, d, e, f" and
    // "+3 more".
    model.tags = QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "i"};
    model.summary = QStringLiteral("Short summary");
    model.description = QStringLiteral("Longer description");
    model.printSettings = QStringLiteral("0.2 mm, 15% infill");
    SlicerResultItem result;
    result.slicerName = QStringLiteral("OrcaSlicer");
    // One second short of an hour: 59 times 60 is 3540, and 59 more make 3599, shown as "59m 59s".
    result.estimatedPrintTimeSeconds = 3599;
    model.slicerResult = result;
    f.select(model);
    QStringList texts = f.labelTexts();
    for (const char* expected : {"Source", "Folder", "File", "Project", "Tags", "a, b, c, d, e, f", "+3 more", "Summary",
                                 "Short summary", "Print settings", "0.2 mm, 15% infill", "Slicer result", "Slicer",
                                 "OrcaSlicer", "Time", "59m 59s"}) {
        // Matches the whole text of a label, so "Slicer" is not satisfied by the heading "Slicer
        // result".
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected;
    }
    // With a summary present the summary is shown and the description is left out. Once the
    // summary is cleared below, the description's section appears instead.
    EXPECT_FALSE(texts.contains(QStringLiteral("Longer description")));
    EXPECT_FALSE(texts.contains(QStringLiteral("Package")));
    test::grabWidgetToPng(f.panel.get(), QStringLiteral("details-panel-full"));

    // The same model id is selected again with fewer fields, so sections left over from the first
    // selection would be caught.
    model.tags.clear();
    model.summary.clear();
    model.printSettings.clear();
    model.slicerResult.reset();
    f.select(model);
    texts = f.labelTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Description")));
    for (const char* gone : {"Tags", "Summary", "Print settings", "Slicer result"}) {
        EXPECT_FALSE(texts.contains(QString::fromUtf8(gone))) << gone;
    }
}

} // namespace

TEST(DetailsPanelView, MegabytesOfOutsideTextLeaveTheWindowAnswering)
{
    DetailsPanelFixture f;
    // A small model is shown first so that the measurements below replace a column that is already
    // laid out.
    f.select(modelOfType(QStringLiteral("small"), QStringLiteral("STL")));

    // Words and long lines, as an upload or a server may send them.
    const auto text = [](qsizetype size) {
        // The phrase has 54 characters, so forty of them and the line break make lines of 2161.
        QString line = QStringLiteral("layer_height = 0.2 ; a rather long print setting line ").repeated(40) + QLatin1Char('\n');
        QString out;
        // Whole lines are added until the size is reached, so the result can run over by less than
        // one line. For 5,000,000 that is 2314 lines or 5,000,554 characters, which still fits the
        // reserved space.
        out.reserve(size + line.size());
        while (out.size() < size) {
            out += line;
        }
        return out;
    };
    // Every long text at once except the description, which the column leaves out next to a
    // summary and which therefore gets a model of its own.
    ModelItem everything = modelOfType(QStringLiteral("long"), QStringLiteral("STL"));
    everything.summary = text(5'000'000);
    everything.printSettings = text(5'000'000);
    everything.title = text(1'000'000);
    everything.author = text(1'000'000);
    everything.folder = text(1'000'000);
    everything.source = text(1'000'000);
    everything.tags = {text(1'000'000), text(1'000'000)};
    everything.packageInfo = text(1'000'000);
    everything.isPackage = true;
    ModelItem described = modelOfType(QStringLiteral("described"), QStringLiteral("STL"));
    described.description = text(5'000'000);
    ModelItem summarised = modelOfType(QStringLiteral("summarised"), QStringLiteral("STL"));
    summarised.summary = text(5'000'000);
    summarised.printSettings = text(5'000'000);

    // What selecting a model and painting the column costs the main thread,
    // in processor time (however busy the machine is with other work).
    const auto selectionCost = [&f](const ModelItem& model) {
        // The clock covers this thread alone: work done on other threads is not counted, and
        // neither is the time spent sleeping while the loader finishes.
        const qint64 start = test::processorMilliseconds(test::ProcessorClock::thread);
        f.select(model);
        // Paints immediately, so the cost of painting falls inside the measurement; a mere update
        // would put it off until after the clock is read.
        f.panel->repaint();
        return test::processorMilliseconds(test::ProcessorClock::thread) - start;
    };
    // The least of three selections: a busy machine (caches shared with
    // other tests) only ever adds to the cost of one.
    const auto leastCost = [&](const ModelItem& model) {
        qint64 least = std::numeric_limits<qint64>::max();
        for (int i = 0; i < 3; ++i) {
            least = std::min(least, selectionCost(model));
            // Goes back to the small model, outside the measured time, so that each round is a
            // real change to the long texts.
            f.select(modelOfType(QStringLiteral("small"), QStringLiteral("STL")));
        }
        return least;
    };
    // The cost of an ordinary model on the same machine is the base for the limits, so a slow
    // machine raises both sides.
    const qint64 ordinary = leastCost(modelOfType(QStringLiteral("ordinary"), QStringLiteral("STL")));
    for (const ModelItem& model : {described, summarised, everything}) {
        SCOPED_TRACE(model.id.toStdString());
        // Within 100 ms for the one long text; the cut texts of several at
        // once (and the wrapped labels' measuring of their cut lines) cost a
        // little more.
        const qint64 allowed = model.id == described.id ? 100 : model.id == summarised.id ? 200 : 300;
        EXPECT_LT(leastCost(model), ordinary + allowed) << "the window answers at once";
        f.select(model);
        for (const QString& shown : f.labelTexts()) {
            // No label may hold more than sixteen lines' worth of characters and one more, however
            // many megabytes the model carries.
            EXPECT_LE(shown.size(), 16 * shownCharactersPerLine + 1);
        }
        // What is shown is the text's beginning.
        EXPECT_TRUE(f.labelTexts().join(QLatin1Char('\n')).contains(QStringLiteral("layer_height = 0.2 ; a rather")));
        // Leaves the small model selected, so the next long one is measured from the same start.
        f.select(modelOfType(QStringLiteral("small"), QStringLiteral("STL")));
    }
}

TEST(DetailsPanelView, LongOutsideTextsKeepTheColumnItsWidth)
{
    DetailsPanelFixture f;
    // Texts of words and texts of one unbroken run, as an upload may send them.
    const QString words = QStringLiteral("a rather long author or title ").repeated(50'000);
    // Both texts have 1,500,000 characters: the phrase above is 30 long and repeated 50,000 times.
    // The run of a wide letter offers no place to break, so a label that took its minimum width
    // from it would push the column apart.
    const QString run = QStringLiteral("W").repeated(1'500'000);
    for (const QString& text : {words, run}) {
        SCOPED_TRACE(text.left(12).toStdString());
        ModelItem model = modelOfType(QStringLiteral("long"), QStringLiteral("STL"));
        model.title = text;
        model.author = text;
        model.authorUrl = QStringLiteral("https://example.com/") + text;
        model.folder = text;
        model.source = text;
        model.sourceUrl = QStringLiteral("https://example.com/") + text;
        model.summary = text;
        model.printSettings = text;
        model.description = text;
        model.tags = {text};
        f.select(model);
        f.panel->repaint();
        // A minimum above the column's width would let the layout force the panel wider, so the
        // hint is checked as well as the actual width.
        EXPECT_LE(f.panel->minimumSizeHint().width(), DetailsPanelView::columnWidth);
        EXPECT_EQ(f.panel->width(), DetailsPanelView::columnWidth);
        // The title, the author and the buttons show within the column.
        for (const char* name : {"modelTitle", "authorLine", "primaryButton", "previewButton", "fullDescriptionButton"}) {
            const QWidget* part = f.panel->findChild<QWidget*>(QString::fromLatin1(name));
            ASSERT_NE(part, nullptr) << name;
            // Positions are converted to the panel's coordinates because the parts lie inside
            // nested widgets. Both right edges are the last pixel inside their rectangle, so a
            // part that ends flush with the panel passes.
            const QRect shown(part->mapTo(f.panel.get(), QPoint(0, 0)), part->size());
            EXPECT_LE(shown.right(), f.panel->rect().right()) << name;
            EXPECT_GE(shown.left(), 0) << name;
        }
    }
}
