// The details column and the related files sheet over a library indexed by
// the real Core helper, acting through the controller's own actions: what
// the user sees when a model has pictures and instructions beside it.

#include "app/state/OrganiseFixture.h"

#include "platform/Workspace.h"
#include "support/WidgetGrab.h"
#include "views/details/DetailsPanelView.h"
#include "views/details/RelatedFilePictureView.h"
#include "views/details/RelatedFilesView.h"

#include <QComboBox>
#include <QImage>
#include <QListView>
#include <QPushButton>

using namespace brimwell;
using namespace brimwell::test;

namespace {

// Adds a recording Workspace handler to the library fixture, so that "opened" files are only
// noted. Unlike a recorder that takes any request, it keeps the targets of the open action alone.
class DetailsSheetsOnLibrary : public OrganiseTest {
protected:
    void SetUp() override
    {
        OrganiseTest::SetUp();
        Workspace::setHandler([this](Workspace::Action action, const QString& target) {
            if (action == Workspace::Action::open) {
                opened.append(target);
            }
            return true;
        });
    }
    // The handler points at this test object, so it must not outlive it.
    void TearDown() override { Workspace::setHandler(nullptr); }

    QStringList opened;
};

TEST_F(DetailsSheetsOnLibrary, RelatedFilesGroupFilterShowAndOpen)
{
    // All three files are written before the library is started, so that the helper finds them
    // when it indexes.
    addModelFile(QStringLiteral("Clips/Cable Clip.stl"));
    QImage picture(90, 60, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(library + QStringLiteral("/Clips/Cable Clip.png")));
    // Shares the model's name as a prefix, which is enough to relate it to the model. The content
    // is only a header line, as the test never displays the document.
    writeFile(library + QStringLiteral("/Clips/Cable Clip_guide.pdf"), "%PDF-1.4\n");
    start();
    const ModelItem clip = model(QStringLiteral("Cable Clip"));
    state->selectModel(clip);

    // The column's Related Files button asks the helper and opens the sheet.
    DetailsPanelView panel(*state);
    panel.resize(DetailsPanelView::columnWidth, 900);
    panel.show();
    auto* related = panel.findChild<QPushButton*>(QStringLiteral("relatedFilesButton"));
    ASSERT_NE(related, nullptr);
    ASSERT_TRUE(related->isEnabled());
    QTest::mouseClick(related, Qt::LeftButton);
    // The answer comes from the helper, so the sheet has to be waited for. The status text is
    // printed on failure because it may tell what went wrong.
    ASSERT_TRUE(waitUntil([&] { return state->relatedFilesSheet().has_value(); })) << state->statusText().toStdString();

    RelatedFilesView sheet(*state, *state->relatedFilesSheet());
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    // Sorts the names, so the checks do not depend on the order in which the sheet lists the
    // files.
    auto names = [&] {
        QStringList result;
        for (const RelatedFileItem& file : sheet.filteredFiles()) {
            result.append(file.displayName);
        }
        result.sort();
        return result;
    };
    // Both companions are listed while the model's own stl file is not.
    EXPECT_EQ(names(), (QStringList{"Cable Clip.png", "Cable Clip_guide.pdf"}));
    sheet.filterPicker()->setCurrentText(QStringLiteral("Documents"));
    EXPECT_EQ(names(), (QStringList{"Cable Clip_guide.pdf"}));
    // No file falls under this filter, so nothing can be selected and the open button has to be
    // disabled.
    sheet.filterPicker()->setCurrentText(QStringLiteral("Other files"));
    EXPECT_TRUE(names().isEmpty());
    EXPECT_FALSE(sheet.findChild<QPushButton*>(QStringLiteral("openButton"))->isEnabled());

    // The picture is copied out by the controller and shown.
    sheet.filterPicker()->setCurrentText(QStringLiteral("Images"));
    ASSERT_TRUE(waitUntil([&] { return sheet.pictureBox()->isShowingPicture(); }))
        << grabWidgetToPng(&sheet, QStringLiteral("related-files-on-library")).toStdString();

    QTest::mouseClick(sheet.findChild<QPushButton*>(QStringLiteral("openButton")), Qt::LeftButton);
    // Checked without waiting: the sheet is dismissed at once, while the opening itself finishes
    // later.
    EXPECT_FALSE(state->relatedFilesSheet().has_value());
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); })) << state->statusText().toStdString();
    // Only the end of the path is compared, so the test does not depend on the directory the file
    // is opened from.
    EXPECT_TRUE(opened.first().endsWith(QStringLiteral("Cable Clip.png"))) << opened.first().toStdString();
    EXPECT_EQ(state->statusText(), QStringLiteral("Opened Cable Clip.png"));
}

} // namespace
