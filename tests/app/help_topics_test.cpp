// The help the program carries: every topic number a window can ask for
// has a page, the contents page reaches every page, every link lands on a
// page, and the help window, the "What's this?" pop-up text and the F1 key
// show the topic asked for.
#include <QApplication>
#include <QDialog>
#include <QUrl>
#include <QDirIterator>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "backup/dialog/BackupDialog.h"
#include "controls/HelpWindow.h"
#include "controls/ProgramResources.h"
#include "support/qt_app.h"

namespace orisonary {
namespace {

using Topics = std::set<int>;

class HelpTopicsTest : public ::testing::Test {
 protected:
  HelpTopicsTest() { qttest::EnsureQtApplication(); }
};

// The topic pages the program carries, by number.
Topics Pages() {
  Topics pages;
  for (const QString& name : ProgramResourceNames(":/help")) pages.insert(name.section('.', 0, 0).toInt());
  return pages;
}

// The page numbers that Topic's page links to.
Topics LinksOf(int topic) {
  Topics links;
  static const QRegularExpression href(R"(href="(\d+)\.html")");
  for (auto m = href.globalMatch(HelpTopicHtml(topic)); m.hasNext();) links.insert(m.next().captured(1).toInt());
  return links;
}

// Every topic number written in the windows' code: topics opened by number,
// help-context constants and "HelpContext" properties. The backup dialog's
// control contexts are read from a live dialog below.
std::filesystem::path SourceFolder() {
  return std::filesystem::path(ORISONARY_TEST_DATA).parent_path().parent_path().parent_path() / "src";
}

Topics TopicsInTheCode() {
  const std::filesystem::path src = SourceFolder();
  const QRegularExpression patterns[] = {
      QRegularExpression(R"(ShowTopic\(\s*(\d+))"),
      QRegularExpression(R"(\bk\w*(?:Help|Context)\w*\s*=\s*(\d+))"),
      QRegularExpression(R"(setProperty\("HelpContext",\s*(\d+)\))"),
  };
  Topics topics;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const QString s = QString::fromStdString(text.str());
    for (const QRegularExpression& re : patterns)
      for (auto m = re.globalMatch(s); m.hasNext();) topics.insert(m.next().captured(1).toInt());
  }
  return topics;
}

TEST_F(HelpTopicsTest, EveryTopicTheWindowsAskForHasAPage) {
  Topics asked = TopicsInTheCode();
  // The scan must find the windows' own numbers, or it proves nothing.
  for (int known : {1, 2, 5, 6, 8, 10, 16, 17, 19, 50, 80, 104, 114, 201, 300, 301, 1000})
    EXPECT_TRUE(asked.count(known)) << known;
  // The backup dialog's "What's this?" contexts, from its controls.
  TBackupDialog dialog;
  for (QWidget* w : dialog.findChildren<QWidget*>()) {
    const QVariant context = w->property("HelpContext");
    if (context.isValid() && context.toInt() != 0) asked.insert(std::abs(context.toInt()));
  }
  for (int control : {10090, 10100, 10220, 10260, 10290, 10300, 10310, 10360, 10370, 10380, 10390, 10460, 10470, 10480})
    EXPECT_TRUE(asked.count(control)) << control;
  asked.erase(0);
  for (int topic : asked) EXPECT_TRUE(HelpTopicExists(topic)) << "no help page for topic " << topic;
}

// Every control or menu name a topic tells the user to press or choose
// (written in italics) is a caption in the windows' code, "&" marks and a
// trailing colon aside; only the examples of what the user types are not.
TEST_F(HelpTopicsTest, EveryNameATopicGivesIsACaptionOfTheWindows) {
  QString code;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(SourceFolder())) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    code += QString::fromStdString(text.str());
  }
  code.remove('&');
  static const QStringList kExamples = {"Phil 4:6", "OrisonaryBU 12-13-26.bck"};
  static const QRegularExpression italic("<i>(.*?)</i>", QRegularExpression::DotMatchesEverythingOption);
  int names = 0;
  for (int topic : Pages()) {
    for (auto m = italic.globalMatch(HelpTopicHtml(topic)); m.hasNext();) {
      const QString name = m.next().captured(1).simplified().replace("&amp;", "&").remove('&');
      if (kExamples.contains(name)) continue;
      ++names;
      EXPECT_TRUE(code.contains('"' + name + '"') || code.contains('"' + name + ":\""))
          << "topic " << topic << " names \"" << name.toStdString() << "\", which no window shows";
    }
  }
  EXPECT_GT(names, 40) << "the pages name the controls in italics";
}

TEST_F(HelpTopicsTest, ContentsReachEveryPageAndEveryLinkLandsOnAPage) {
  const Topics pages = Pages();
  ASSERT_TRUE(pages.count(kHelpContentsTopic));
  ASSERT_TRUE(pages.count(8));
  Topics others = pages;
  others.erase(kHelpContentsTopic);
  EXPECT_EQ(LinksOf(kHelpContentsTopic), others);
  for (int topic : pages) {
    const QString page = HelpTopicHtml(topic);
    EXPECT_TRUE(page.contains("<title>") && page.contains("<h2>")) << topic;
    for (int link : LinksOf(topic)) EXPECT_TRUE(pages.count(link)) << topic << " links to " << link;
    if (topic != kHelpContentsTopic) {
      EXPECT_TRUE(LinksOf(topic).count(kHelpContentsTopic)) << topic;
    }
  }
}

TEST_F(HelpTopicsTest, HelpWindowShowsTopicsGoesBackAndForwardAndFallsBackToTheContents) {
  TFormHelp window;
  QTextBrowser* browser = window.Browser();
  auto* back = window.findChild<QPushButton*>("BtnHelpBack");
  auto* forward = window.findChild<QPushButton*>("BtnHelpForward");
  auto* contents = window.findChild<QPushButton*>("BtnHelpContents");

  window.ShowTopic(8);
  EXPECT_EQ(browser->documentTitle(), "Program Overview");
  EXPECT_FALSE(back->isEnabled());
  // A number with no page shows the contents rather than nothing.
  for (int missing : {0, -3, 7, 99999}) {
    window.ShowTopic(missing);
    EXPECT_EQ(browser->documentTitle(), "Contents") << missing;
  }
  EXPECT_TRUE(back->isEnabled());
  window.ShowTopic(300);
  EXPECT_EQ(browser->documentTitle(), "Backing up your files");
  back->click();
  EXPECT_EQ(browser->documentTitle(), "Contents");
  EXPECT_TRUE(forward->isEnabled());
  forward->click();
  EXPECT_EQ(browser->documentTitle(), "Backing up your files");
  contents->click();
  EXPECT_EQ(browser->documentTitle(), "Contents");
  EXPECT_TRUE(browser->toPlainText().contains("Program Overview"));
}

TEST_F(HelpTopicsTest, PopupTextIsTheTopicWithoutTheWayBackToTheContents) {
  const QString popup = HelpTopicPopupHtml(10090);
  EXPECT_TRUE(popup.contains("Start Backup"));
  EXPECT_FALSE(popup.contains("6.html"));
  EXPECT_FALSE(popup.contains("<title>"));
  EXPECT_TRUE(HelpTopicPopupHtml(424242).contains("Program Overview"));  // the contents
}

TEST_F(HelpTopicsTest, F1OpensTheTopicOfTheFocusedControlOrItsWindow) {
  THelpTopicLog log;
  SetHelpViewer(&log);
  THelpKey key;
  qApp->installEventFilter(&key);
  QWidget window;
  window.setProperty("HelpContext", 1);
  auto* withTopic = new QPushButton("New Prayer", &window);
  withTopic->setProperty("HelpContext", 19);
  auto* plain = new QPushButton("Other", &window);
  plain->move(0, 40);
  QWidget other;  // a window without a topic keeps F1 to itself
  auto* inOther = new QPushButton("x", &other);
  // A dialog of the window: its own topic, never the window's.
  QDialog dialog(&window);
  dialog.setProperty("HelpContext", 6);
  auto* inDialog = new QPushButton("Cancel", &dialog);
  QDialog bare(&window);
  auto* inBare = new QPushButton("OK", &bare);
  // A dialog whose F1 topic is its own whatever control has the focus.
  QDialog paged(&window);
  paged.setProperty("HelpKeyContext", 300);
  auto* control = new QPushButton("Start Backup", &paged);
  control->setProperty("HelpContext", 10090);

  for (QWidget* w : {withTopic, plain, inOther, inDialog, inBare, control}) QTest::keyClick(w, Qt::Key_F1);
  qApp->removeEventFilter(&key);
  SetHelpViewer(nullptr);
  std::vector<int> topics;
  for (const auto& r : log.Requests) {
    topics.push_back(r.Topic);
    EXPECT_EQ(r.Window, THelpWindow::Normal);
  }
  EXPECT_EQ(topics, (std::vector<int>{19, 1, 6, 300}));
}

TEST_F(HelpTopicsTest, LinksNameTheirTopics) {
  EXPECT_EQ(HelpTopicOfLink(QUrl("300.html")), 300);
  EXPECT_EQ(HelpTopicOfLink(QUrl("qrc:/help/10090.html")), 10090);
  for (const char* other : {"", "mailto:a@b.c", "x.html", "300.htm"}) EXPECT_EQ(HelpTopicOfLink(QUrl(other)), 0) << other;
}

// A link in a pop-up closes it and opens the linked topic in the help
// window, for the backup dialog's controls as for any other.
TEST_F(HelpTopicsTest, PopupLinkOpensItsTopicInTheHelpWindow) {
  THelpBrowserViewer viewer;
  SetHelpViewer(&viewer);
  viewer.ShowTopic(10300, THelpWindow::Popup);
  QApplication::processEvents();
  auto* popup = dynamic_cast<THelpPopup*>(QApplication::activePopupWidget());
  ASSERT_NE(popup, nullptr);
  // The whole text shows, without scrolling.
  EXPECT_GE(popup->viewport()->height(), static_cast<int>(popup->document()->size().height()));
  const int at = static_cast<int>(popup->toPlainText().indexOf("Backing up your files"));
  ASSERT_GE(at, 0);
  QTextCursor link(popup->document());
  link.setPosition(at + 2);
  const QPoint on = popup->cursorRect(link).center() + QPoint(2, 0);
  QTest::mousePress(popup->viewport(), Qt::LeftButton, {}, on);
  QTest::mouseRelease(popup->viewport(), Qt::LeftButton, {}, on);
  QApplication::processEvents();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  ASSERT_NE(viewer.Window(), nullptr);
  EXPECT_EQ(viewer.Window()->Browser()->documentTitle(), "Backing up your files");
  EXPECT_EQ(viewer.Window()->windowTitle(), "Orisonary Help - Backing up your files");
  viewer.Window()->close();
  SetHelpViewer(nullptr);
}

}  // namespace
}  // namespace orisonary
