// A closed pop-up menu never changes under the mouse wheel: the turn goes on
// to the scrolling form around it, nothing is picked or stored, and the
// keyboard focus stays where it was. Each menu is tried in the view that shows
// it, with a wheel turn delivered the way the window system delivers one.

#include "views/OptionsFixtures.h"

#include "app/state/AppState.h"
#include "app/LibraryFixtures.h"
#include "views/editors/MetadataEditorPanelView.h"
#include "views/editors/MetadataTextField.h"
#include "views/editors/ProjectTypePicker.h"
#include "views/onboarding/OnboardingView.h"
#include "views/options/DetectedProgramsView.h"
#include "views/options/OptionsPanelView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpontaneKeyEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace brimwell;
using namespace brimwell::test;

namespace {

std::string settingsText()
{
    return QJsonDocument(settingsFile()).toJson().toStdString();
}

QAbstractScrollArea* scrollAreaAround(QWidget* widget)
{
    for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(parent)) {
            return area;
        }
    }
    return nullptr;
}

// Turns the wheel one notch down over the closed `menu`, which has an item
// below its current one. The menu keeps its item and reports no pick and the
// focus stays with the widget that had it; the scroll area around it, when it
// has room, scrolls instead.
void expectTheWheelPassesBy(QComboBox* menu)
{
    ASSERT_NE(menu, nullptr);
    ASSERT_FALSE(menu->view()->isVisible());
    const int index = menu->currentIndex();
    if (menu->window()->focusWidget() == menu) {
        menu->clearFocus();
    }
    QWidget* const focused = menu->window()->focusWidget();
    ASSERT_LT(index, menu->count() - 1) << "an item to step to";
    QAbstractScrollArea* area = scrollAreaAround(menu);
    if (area) {
        area->verticalScrollBar()->setValue(0);
    }
    QSignalSpy picked(menu, &QComboBox::activated);

    const QPoint centre = menu->rect().center();
    QWheelEvent turn(centre, menu->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    // As from the window system: an ignored turn travels on to the parents.
    QSpontaneKeyEvent::setSpontaneous(&turn);
    qApp->notify(menu, &turn);
    QCoreApplication::processEvents();

    EXPECT_EQ(menu->currentIndex(), index) << menu->accessibleName().toStdString();
    EXPECT_EQ(picked.count(), 0) << menu->accessibleName().toStdString();
    EXPECT_EQ(menu->window()->focusWidget(), focused) << menu->accessibleName().toStdString() << " took the focus";
    if (area && area->verticalScrollBar()->maximum() > 0) {
        EXPECT_GT(area->verticalScrollBar()->value(), 0) << "the form scrolls on";
    }
}

} // namespace

TEST(ClosedMenus, TheMetadataEditorsProjectTypeKeepsItsValueAndTheFieldsScroll)
{
    ModelItem model = makeModel(QStringLiteral("gear"), QStringLiteral("Gear"), QStringLiteral("Parts"));
    model.projectType = QStringLiteral("FDM");
    AppState& state = AppState::shared();
    MetadataEditorState editor;
    editor.model = model;
    state.setMetadataEditor(editor);
    MetadataEditorPanelView view(state, editor);
    view.resize(1150, 480);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_GT(view.fieldColumn()->verticalScrollBar()->maximum(), 0) << "the fields need to scroll";
    QLineEdit* title = view.field(QStringLiteral("Title"))->lineEdit();
    title->setFocus();
    ASSERT_EQ(view.focusWidget(), title);

    expectTheWheelPassesBy(view.projectTypePicker()->menu());
    EXPECT_EQ(view.projectTypePicker()->selection(), "FDM");
    EXPECT_GT(view.fieldColumn()->verticalScrollBar()->value(), 0);
    // The arrow keys after the turn go where the focus was, not to the menu.
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Down}) {
        QTest::keyClick(view.focusWidget(), key);
    }
    EXPECT_EQ(view.projectTypePicker()->selection(), "FDM");
    state.setMetadataEditor(std::nullopt);
}

TEST(ClosedMenus, OptionsAndOnboardingMenusKeepTheSettingsFileAsItWas)
{
    {
        AppState state;
        state.setIsOnboardingVisible(false);
        state.setIsOptionsPanelOpen(true);
        OptionsPanelView panel(state);
        panel.resize(OptionsPanelView::cardWidth, 260);
        panel.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
        QTest::mouseClick(panel.sectionButton(OptionsSection::viewer), Qt::LeftButton);
        // The new section is shown and laid out by events posted while the
        // click is handled, in several passes. Until then the card keeps the
        // old section's scroll range, and on the way the form may be as short
        // as the card, which scrolls it back to the top: the turn waits until
        // the form has held its height for a while.
        QScrollArea* area = panel.contentArea();
        QWidget* section = panel.sectionContent();
        int formHeight = -1;
        QElapsedTimer held;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                if (area->widget()->height() != formHeight) {
                    formHeight = area->widget()->height();
                    held.start();
                }
                return section->isVisible() && held.elapsed() >= 300;
            },
            10000));
        ASSERT_GT(area->verticalScrollBar()->maximum(), 0) << "the section needs to scroll";
        const std::string before = settingsText();

        expectTheWheelPassesBy(control<QComboBox>(panel.sectionContent(), "STEP preview quality"));
        EXPECT_EQ(settingsText(), before);
        EXPECT_GT(panel.contentArea()->verticalScrollBar()->value(), 0);
    }
    {
        AppState state;
        state.localConnectorOptions.port = 0;
        OnboardingView view(state);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        while (view.pageIndex() < 3) {
            QTest::mouseClick(view.forwardButton(), Qt::LeftButton);
        }
        const std::string before = settingsText();
        expectTheWheelPassesBy(control<QComboBox>(view.page(), "Default mode"));
        EXPECT_EQ(settingsText(), before);
    }
}

TEST(ClosedMenus, TheDetectedProgramsSheetKeepsItsChoice)
{
    AppState state;
    const QList<DetectedMacManufacturingProgram> programs{
        {"prusa-slicer", "PrusaSlicer", "FDM", QUrl::fromLocalFile("/apps/PrusaSlicer.AppImage")},
        {"orca-slicer", "OrcaSlicer", "FDM", QUrl::fromLocalFile("/apps/OrcaSlicer.AppImage")},
    };
    state.setDetectedProgramsSheet(DetectedMacProgramsSheet{QUuid::createUuid(), programs});
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* view = new DetectedProgramsView(state, *state.detectedProgramsSheet(), &dialog);
    layout->addWidget(view);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    const QString chosen = view->fdmPath();

    expectTheWheelPassesBy(view->picker(AppSettings::ProgramSlot::fdm));
    EXPECT_EQ(view->fdmPath(), chosen);
}
