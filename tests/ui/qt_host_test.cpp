// The host's object model on Qt (offscreen): command bars on QToolBars,
// their place in the window, buttons, the window counts the session's
// close rules read, and the application's Quit.
#include "ui/qt_host.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>
#include <algorithm>

#include "addin/command_bars.h"
#include "tests/ui/qt_world.h"
#include "ui/qt_dialog.h"

namespace qb {
namespace {

using ::testing::ElementsAre;

/// A main window with a host toolbar of its own on the first line, shown.
struct Window {
  Window() {
    host_bar = window.addToolBar(QStringLiteral("Standard"));
    host_bar->addAction(QStringLiteral("New Message"));
    host_bar->addAction(QStringLiteral("Send/Receive"));
    window.setCentralWidget(new QWidget(&window));
    window.resize(800, 500);
    window.show();
    bars.WatchDrags(*host_bar);
  }

  // Gives back a shown bar with one button captioned like the bar, so that it takes up room in the
  // layout and its geometry can be compared.
  std::shared_ptr<QtCommandBar> Add(const char* name) {
    auto added = bars.Add(name);
    EXPECT_TRUE(added.ok()) << added.description();
    auto bar = bars.Bar(name);
    EXPECT_TRUE(bar->SetVisible(true).ok());
    EXPECT_TRUE(bar->AddButton("b").value()->SetCaption(name).ok());
    return bar;
  }

  // Members are built in the order they are declared, and Qt allows no widget before the
  // application exists, so this must stay above window. The comma expression makes the call and
  // yields true.
  const bool application = (uitest::EnsureApplication(), true);
  QMainWindow window;
  QToolBar* host_bar;
  std::vector<std::string> clicks;
  // Clicks are raised through this wrapper, which must call raise() itself or no handler would
  // run. It writes to clicks, so bars is declared after clicks and window, and is destroyed before
  // them.
  QtCommandBars bars{window, [this](const std::function<void()>& raise) {
                       clicks.push_back("before");
                       raise();
                       clicks.push_back("after");
                     }};
};

int Row(CommandBar& bar) { return bar.RowIndex().value(); }

TEST(QtCommandBarTest, ANewBarHasALineOfItsOwnAndIsHiddenUntilShown) {
  Window w;
  ASSERT_TRUE(w.bars.Add("Quellbox").ok());
  auto bar = w.bars.Bar("Quellbox");
  EXPECT_FALSE(bar->toolbar()->isVisible());
  ASSERT_TRUE(bar->SetVisible(true).ok());
  EXPECT_TRUE(bar->toolbar()->isVisible());
  // Row 0 is the line of the host's toolbar.
  EXPECT_EQ(Row(*bar), 1);
  EXPECT_GT(bar->Top().value(), w.host_bar->geometry().top());
  EXPECT_EQ(bar->Left().value(), bar->toolbar()->geometry().left());
  EXPECT_FALSE(bar->toolbar()->isFloatable());
  EXPECT_EQ(bar->toolbar()->allowedAreas(), Qt::TopToolBarArea);

  EXPECT_TRUE(w.bars.Item("Quellbox").ok());
  EXPECT_FALSE(w.bars.Item("Other").ok());
  EXPECT_FALSE(w.bars.Add("Quellbox").ok()) << "the name is taken";
}

TEST(QtCommandBarTest, APlaceThatWasSetIsGivenBackAndMovesTheBar) {
  Window w;
  auto first = w.Add("First");
  auto second = w.Add("Second");
  ASSERT_EQ(Row(*second), 2);

  // Into the host's line, in front of it.
  ASSERT_TRUE(second->SetTop(11).ok());
  ASSERT_TRUE(second->SetLeft(0).ok());
  ASSERT_TRUE(second->SetRowIndex(0).ok());
  EXPECT_EQ(second->toolbar()->geometry().top(), w.host_bar->geometry().top());
  EXPECT_LT(second->toolbar()->geometry().left(), w.host_bar->geometry().left());
  // A place that was set is remembered and read back as the number given, here 11, even though the
  // toolbar really sits at the host toolbar's top.
  EXPECT_EQ(second->Top().value(), 11);
  EXPECT_EQ(second->Left().value(), 0);
  EXPECT_EQ(Row(*second), 0);
  EXPECT_EQ(Row(*first), 1) << "the other bar's line moved up";
  EXPECT_TRUE(second->toolbar()->isVisible());

  // Behind the host's toolbar in that line.
  ASSERT_TRUE(second->SetLeft(w.host_bar->geometry().right() + 1).ok());
  // QRect's right() is the last pixel inside, so right() + 1 is the first one past the host's
  // toolbar: with left 0 and width 100, right() is 99 and the value is 100. Setting Left alone
  // moves the bar within its line.
  EXPECT_GT(second->toolbar()->geometry().left(), w.host_bar->geometry().left());
  EXPECT_EQ(second->toolbar()->geometry().top(), w.host_bar->geometry().top());

  // A line that does not exist, or a negative one: a new last line.
  for (int row : {7, -1}) {
    ASSERT_TRUE(first->SetRowIndex(row).ok());
    EXPECT_GT(first->toolbar()->geometry().top(), second->toolbar()->geometry().top()) << row;
    EXPECT_EQ(Row(*first), row) << "given back as given";
  }
}

TEST(QtCommandBarTest, AfterTheUserDragsABarItsActualPlaceIsGiven) {
  Window w;
  auto bar = w.Add("Quellbox");
  // The window is only 500 high, so 999 cannot be an actual position. Reading it back proves that
  // the value is the remembered one.
  ASSERT_TRUE(bar->SetTop(999).ok());
  ASSERT_TRUE(bar->SetRowIndex(1).ok());
  ASSERT_EQ(bar->Top().value(), 999);

  // A press on the host's toolbar that moves nothing changes nothing.
  QTest::mousePress(w.host_bar, Qt::LeftButton, {}, QPoint(3, 3));
  QTest::mouseRelease(w.host_bar, Qt::LeftButton, {}, QPoint(3, 3));
  // Lets work queued by the release run before the values are read.
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->Top().value(), 999);

  // A drag that ends with the bar elsewhere (moved here as the drag would).
  QTest::mousePress(bar->toolbar(), Qt::LeftButton, {}, QPoint(3, 3));
  w.window.insertToolBar(w.host_bar, bar->toolbar());
  QTest::mouseRelease(bar->toolbar(), Qt::LeftButton, {}, QPoint(3, 3));
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->Top().value(), w.host_bar->geometry().top());
  EXPECT_EQ(bar->Left().value(), bar->toolbar()->geometry().left());
  EXPECT_EQ(Row(*bar), 0);
}

TEST(QtCommandBarTest, ButtonsTakeTheirPropertiesAndClickThroughTheHost) {
  Window w;
  ASSERT_TRUE(w.bars.Add("Quellbox").ok());
  auto bar = w.bars.Bar("Quellbox");
  ASSERT_TRUE(bar->SetVisible(true).ok());
  // The same text is passed as caption and as tag, which is why the lookups below use the
  // captions.
  for (const ToolbarButton& entry : kToolbarButtons) {
    auto button = AddBarButton("Quellbox.Connect", bar, entry.caption_and_tag, entry.caption_and_tag,
                               entry.tooltip, entry.face_id, false, entry.style);
    ASSERT_TRUE(button.ok()) << button.description();
  }
  auto run = bar->Button("RUN Quellbox Now");
  ASSERT_TRUE(run);
  QToolButton* widget = run->widget();
  EXPECT_EQ(widget->objectName(), "RUN Quellbox Now");
  EXPECT_EQ(widget->toolTip(), "RUN Quellbox Now");
  EXPECT_EQ(widget->toolButtonStyle(), Qt::ToolButtonIconOnly);
  EXPECT_FALSE(widget->icon().isNull());
  // The action string wraps the first argument of AddBarButton: "Quellbox.Connect" becomes
  // "<!Quellbox.Connect>".
  EXPECT_EQ(run->on_action(), "<!Quellbox.Connect>");
  EXPECT_EQ(bar->Button("Quellbox:")->widget()->toolButtonStyle(), Qt::ToolButtonTextOnly);
  EXPECT_EQ(bar->FindControl("Quellbox Activity Log").value(), bar->Button("Quellbox Activity Log"));
  // Finding nothing is a success that holds null. A failed result is kept for a deleted bar.
  EXPECT_EQ(bar->FindControl("nothing").value(), nullptr);

  // An ampersand is shown, not taken for a shortcut, and given back.
  ASSERT_TRUE(run->SetCaption("Black & White").ok());
  EXPECT_EQ(widget->text(), "Black && White");
  EXPECT_EQ(run->Caption().value(), "Black & White");

  int clicked = 0;
  Subscription on_click = run->Click().Connect([&] {
    ++clicked;
    w.clicks.push_back("click");
    return Status();
  });
  // The click goes from the Qt widget into the wrapper given to bars, and from there to the
  // handler, which gives the order before, click, after.
  QTest::mouseClick(widget, Qt::LeftButton);
  EXPECT_EQ(clicked, 1);
  EXPECT_THAT(w.clicks, ElementsAre("before", "click", "after"));
  ASSERT_TRUE(run->SetEnabled(false).ok());
  EXPECT_FALSE(run->Enabled().value());
  QTest::mouseClick(widget, Qt::LeftButton);
  EXPECT_EQ(clicked, 1) << "a disabled button does nothing";

  // The start of a group is a separator action on the toolbar, so counting those shows that one is
  // added and later taken away again.
  const auto separators = [&bar] {
    const QList<QAction*> actions = bar->toolbar()->actions();
    return std::count_if(actions.begin(), actions.end(), [](const QAction* a) { return a->isSeparator(); });
  };
  ASSERT_TRUE(run->SetBeginGroup(true).ok());
  EXPECT_EQ(separators(), 1);
  ASSERT_TRUE(run->SetBeginGroup(false).ok());
  EXPECT_EQ(separators(), 0);
}

TEST(QtCommandBarTest, ADeletedBarLeavesTheWindowAndRefusesEveryCall) {
  Window w;
  auto bar = w.Add("Quellbox");
  auto found = bar->AddButton("x").value();
  // The shared pointer keeps the bar object alive after Delete, so later calls on it can return a
  // failure, and a second Delete does too.
  ASSERT_TRUE(bar->Delete().ok());
  EXPECT_TRUE(bar->deleted());
  EXPECT_FALSE(w.bars.Item("Quellbox").ok());
  EXPECT_FALSE(bar->Top().ok());
  EXPECT_FALSE(bar->SetRowIndex(0).ok());
  EXPECT_FALSE(bar->FindControl("x").ok());
  EXPECT_FALSE(bar->AddButton("y").ok());
  EXPECT_FALSE(bar->Delete().ok());
  // Qt destroys objects given to deleteLater only when their DeferredDelete event is delivered. No
  // event loop runs here, so it is sent by hand before the test looks for what is gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(found->Caption().ok()) << "its buttons went with it";
  EXPECT_EQ(w.window.findChild<QToolBar*>(QStringLiteral("Quellbox")), nullptr);
  EXPECT_TRUE(w.bars.Add("Quellbox").ok()) << "a new one may take the name";
}

TEST(FaceTest, TheToolbarsFacesHavePicturesAndOthersNone) {
  uitest::EnsureApplication();
  for (int face : {kFaceBlackList, kFaceWhiteList, kFaceLog, kFaceRun}) {
    EXPECT_STRNE(FaceOf(face).theme_name, "") << face;
    // FaceIcon may find an icon in the desktop's theme, so the bundled picture is checked on its
    // own.
    EXPECT_FALSE(QIcon(Picture(FaceOf(face).picture)).isNull()) << face << ": the picture that comes with it";
    EXPECT_FALSE(FaceIcon(face).isNull()) << face;
  }
  EXPECT_TRUE(FaceIcon(kFaceNone).isNull());
  EXPECT_TRUE(FaceIcon(12345).isNull());
}

TEST(QtApplicationTest, WindowsCountWhileTheirCloseIsRaised) {
  Window w;
  int quits = 0;
  QtApplication app(nullptr, nullptr, w.window, {}, [&quits] { ++quits; });
  // Building the application object counts no window; a count begins with ExplorerOpened or
  // InspectorOpened.
  EXPECT_EQ(app.GetExplorers().value()->Count().value(), 0);
  EXPECT_EQ(app.ActiveExplorer().value(), nullptr);
  app.ExplorerOpened();
  EXPECT_EQ(app.GetExplorers().value()->Count().value(), 1);
  EXPECT_NE(app.ActiveExplorer().value(), nullptr);

  std::vector<std::string> seen;
  auto inspectors = app.GetInspectors().value();
  std::shared_ptr<Inspector> last;
  // The handler runs inside InspectorOpened, when the new window is already counted: the first
  // call sees 1, the second 2.
  Subscription opened = inspectors->NewInspector().Connect([&](std::shared_ptr<Inspector> inspector) {
    seen.push_back("new, " + std::to_string(inspectors->Count().value()) + " open");
    last = inspector;
    return Status();
  });
  auto first = app.InspectorOpened();
  auto second = app.InspectorOpened();
  EXPECT_EQ(last, second);
  Subscription closed = second->Close().Connect([&] {
    seen.push_back("close, " + std::to_string(inspectors->Count().value()) + " open");
    return Status();
  });
  Subscription explorer_closed = app.explorer().Close().Connect([&] {
    seen.push_back("explorer close, " + std::to_string(app.GetExplorers().value()->Count().value()) +
                   " open");
    return Status();
  });
  // The closing window still counts while its Close handlers run, so they see 2 inspectors and 1
  // explorer. The count drops afterwards, and a repeated call neither raises the event nor
  // subtracts again.
  app.InspectorClosing(second);
  app.InspectorClosing(second);  // once only
  app.ExplorerClosing();
  app.ExplorerClosing();
  EXPECT_THAT(seen, ElementsAre("new, 1 open", "new, 2 open", "close, 2 open", "explorer close, 1 open"));
  // Two were opened and one closed; the first inspector is still there.
  EXPECT_EQ(inspectors->Count().value(), 1);
  EXPECT_EQ(app.ActiveExplorer().value(), nullptr);

  EXPECT_FALSE(app.GetNamespace("MAPI").ok()) << "no store was given";
  EXPECT_FALSE(app.FirstSyncObject().ok());
  EXPECT_FALSE(app.quit_requested());
  // Quit sets the flag and calls the function given at construction, once.
  ASSERT_TRUE(app.Quit().ok());
  EXPECT_TRUE(app.quit_requested());
  EXPECT_EQ(quits, 1);
}

}  // namespace
}  // namespace qb
