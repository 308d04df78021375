// The help the program carries: every topic number a window can ask for
// has a page, the contents page reaches every page, every link lands on a
// page, and the help window, the "What's this?" pop-up text and the F1 key
// show the topic asked for. What the pages say is held against the program
// where a test can see it: the controls and menu items they name, the keys
// they give, the files and export type they name, and statements the
// program has outgrown.
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QUrl>
#include <QDirIterator>
#include <QFile>
#include <QPushButton>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "app/data/DataModule.h"
#include "app/data/TodoTables.h"
#include "app/data/Users.h"
#include "app/program/ProgramStart.h"
#include "app_test_support.h"
#include "backup/BackupFile.h"
#include "backup/dialog/ArchiveListing.h"
#include "backup/dialog/BackupDialog.h"
#include "controls/FileDialogs.h"
#include "controls/HelpWindow.h"
#include "controls/PrintPreview.h"
#include "controls/ProgramResources.h"
#include "form_main_fixture.h"
#include "platform/DateTime.h"
#include "platform/MyUnit.h"
#include "platform/ProgramFolder.h"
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

// The words of Topic's page as a reader sees them, white space simplified.
QString PlainText(int topic) {
  QTextDocument page;
  page.setHtml(HelpTopicHtml(topic));
  return page.toPlainText().simplified();
}

// The texts a page marks with the tags Open and Close ("<i>", "</i>"), white
// space simplified and "&amp;" read as "&".
QStringList Marked(int topic, const QString& open, const QString& close) {
  QStringList texts;
  const QRegularExpression marked(QRegularExpression::escape(open) + "(.*?)" + QRegularExpression::escape(close),
                                  QRegularExpression::DotMatchesEverythingOption);
  for (auto m = marked.globalMatch(HelpTopicHtml(topic)); m.hasNext();)
    texts << m.next().captured(1).simplified().replace("&amp;", "&");
  return texts;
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
  static const QStringList kExamples = {"Phil 4:6"};
  int names = 0;
  for (int topic : Pages()) {
    for (QString name : Marked(topic, "<i>", "</i>")) {
      name.remove('&');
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

// Statements the pages once made that the program has outgrown. A restore
// is taken up while the program runs, and changes reach their files
// seconds after they are posted, not at the end; the search ignores case.
TEST_F(HelpTopicsTest, NoPageSaysWhatTheProgramNoLongerDoes) {
  struct TOutgrown {
    const char* Pattern;  // within one clause, letter case ignored
    const char* Truth;
  };
  static const TOutgrown kOutgrown[] = {
      {R"(\b(end|close|quit|exit)\b[^.;:]*\bprogram\b[^.;:]*\b(start|open)\b[^.;:]*\bagain\b)",
       "restored files are shown at once, without a new start"},
      {R"(\brestart\b)", "restored files are shown at once, without a new start"},
      {R"(\bholds? the journal it loaded\b)", "restored files are loaded again at once"},
      {R"(\b(journal|verse library|verses|prayer items)\b[^.;:]*\b(saved|written)\b[^.;:]*\b(when|as|once) the )"
       R"(program (ends|closes|is closed)\b)",
       "the journal and the verse library are saved seconds after a post"},
      {R"(\b(at|since) the last exit\b)", "a backup holds the journal as it is when the backup starts"},
      {R"(\bstays? in memory until\b)", "changes are saved seconds after a post"},
      {R"(\bcase\b[^.;:]*\bmust match\b)", "the search ignores the case of letters"},
  };
  for (const TOutgrown& outgrown : kOutgrown) {
    const QRegularExpression re(outgrown.Pattern, QRegularExpression::CaseInsensitiveOption);
    ASSERT_TRUE(re.isValid()) << outgrown.Pattern;
    for (int topic : Pages()) {
      const QRegularExpressionMatch said = re.match(PlainText(topic));
      EXPECT_FALSE(said.hasMatch()) << "topic " << topic << " says \"" << said.captured(0).toStdString()
                                    << "\", but " << outgrown.Truth;
    }
  }
}

// Every spreadsheet file type a page names is the one the print preview's
// export writes, for the prayer list and the to-do list alike.
TEST_F(HelpTopicsTest, TheExportFileTypeAPageNamesIsTheOneTheExportWrites) {
  class TOffered : public TFileDialogs {
   public:
    QString OpenFileName(QWidget*, const TFileDialogRequest&) override { return {}; }
    QString SaveFileName(QWidget*, const TFileDialogRequest& request) override {
      Extension = request.DefaultExt;
      return {};  // cancelled
    }
    QString SelectDirectory(QWidget*, const QString&) override { return {}; }
    QString Extension;
  } offered;
  SetFileDialogs(&offered);
  TDBGridPrint print;
  print.ExportToSpreadsheet();
  SetFileDialogs(nullptr);
  ASSERT_FALSE(offered.Extension.isEmpty());

  static const QRegularExpression spreadsheet(R"(\.(xls[xmb]?|ods|csv)\b)", QRegularExpression::CaseInsensitiveOption);
  int named = 0;
  for (int topic : Pages()) {
    for (auto m = spreadsheet.globalMatch(PlainText(topic)); m.hasNext(); ++named)
      EXPECT_EQ(m.next().captured(1).toStdString(), offered.Extension.toStdString()) << "topic " << topic;
  }
  EXPECT_GT(named, 0) << "the printing topic names the export's file type";
}

// Every file a page names (in <tt>) is one the program writes: a first run's
// tables, its to-do list, a setting, a user, and a backup made on 13
// December 2026 under the name the backup dialog proposes. Paths are from
// the program's folder, or, starting "~/.config/Orisonary/", from the
// per-user configuration's; a bare name may stand for a file in any folder.
class HelpTopicsFilesTest : public apptest::ProgramFolderTest {
 protected:
  HelpTopicsFilesTest() { qttest::EnsureQtApplication(); }
};

TEST_F(HelpTopicsFilesTest, EveryFileAPageNamesIsOneTheProgramWrites) {
  MakeProgramFolders();
  {
    TDataModule1 data;
    data.DataModule1Create();
    ASSERT_TRUE(data.SaveChangedTables().empty());
    const std::string user = "ann";  // the tables keep a reference to it
    TTodoTables todo(user);
    todo.Open(Data());
    todo.InsertItem();
    todo.Table1.FieldByName("ITEM")->SetAsString("Call Ruth");
    ASSERT_TRUE(todo.PostItem());
    todo.CloseTables();
  }
  WriteIniBool("Hints", "Hints", true);
  TUserList().AddUser("ann");
  TBackupFile backup;
  ASSERT_TRUE(backup.Backup({ProgramFile("Main.ini")},
                            ProgramFolder() + "backups/" + BackupArchiveName(EncodeDate(2026, 12, 13))));

  // What the run left, by path from each folder and by bare name.
  QSet<QString> written;
  const auto collect = [&written](const std::filesystem::path& folder, const QString& prefix) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      written.insert(prefix + QString::fromStdString(entry.path().lexically_relative(folder).generic_string()));
      written.insert(QString::fromStdString(entry.path().filename().string()));
    }
  };
  collect(Home(), "");
  collect(std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "Orisonary", "~/.config/Orisonary/");

  int named = 0;
  for (int topic : Pages()) {
    for (const QString& file : Marked(topic, "<tt>", "</tt>")) {
      ++named;
      EXPECT_TRUE(written.contains(file)) << "topic " << topic << " names \"" << file.toStdString()
                                          << "\", which the program does not write";
    }
  }
  EXPECT_GE(named, 10) << "the pages name the program's files in <tt>";
}

// Every key a page gives for a command stands, in <kbd>, right after the
// menu item it belongs to (in italics), and is that item's shortcut in the
// main window; keys are given no other way. F1, the help key, is the one
// key written plainly.
class HelpTopicsMainWindowTest : public mainwintest::FormMainTest {};

TEST_F(HelpTopicsMainWindowTest, EveryKeyAPageGivesIsTheShortcutOfTheMenuItemItNames) {
  std::map<QString, QKeySequence> shortcuts;
  for (const QMenu* menu : form_->menuBar()->findChildren<QMenu*>())
    for (const QAction* item : menu->actions())
      if (!item->menu()) shortcuts[QString(item->text()).remove('&')] = item->shortcut();
  ASSERT_GT(shortcuts.size(), 30u);

  static const QRegularExpression keyOfItem(R"(<i>([^<]*)</i>\s*\(<kbd>([^<]*)</kbd>)");
  static const QRegularExpression plainKey(R"(\b(Ctrl|Alt|Shift)\+[\w+]+|\bF([2-9]|1[0-2])\b)");
  int keys = 0;
  for (int topic : Pages()) {
    const QString html = HelpTopicHtml(topic);
    int given = 0;
    for (auto m = keyOfItem.globalMatch(html); m.hasNext(); ++given) {
      const QRegularExpressionMatch match = m.next();
      const QString item = match.captured(1).simplified().replace("&amp;", "&");
      const QKeySequence key(match.captured(2).simplified(), QKeySequence::PortableText);
      const auto found = shortcuts.find(item);
      if (found == shortcuts.end()) {
        ADD_FAILURE() << "topic " << topic << " gives " << match.captured(2).toStdString() << " for \""
                      << item.toStdString() << "\", which is no menu item of the main window";
        continue;
      }
      EXPECT_EQ(found->second.toString().toStdString(), key.toString().toStdString())
          << "topic " << topic << " gives the wrong key for \"" << item.toStdString() << "\"";
    }
    EXPECT_EQ(given, html.count("<kbd>")) << "topic " << topic << " gives a key without its menu item";
    QString rest = html;
    rest.remove(QRegularExpression("<kbd>.*?</kbd>"));
    const QRegularExpressionMatch loose = plainKey.match(rest);
    EXPECT_FALSE(loose.hasMatch()) << "topic " << topic << " gives the key " << loose.captured(0).toStdString()
                                   << " outside <kbd>, where no menu item vouches for it";
    keys += given;
  }
  EXPECT_GE(keys, 15) << "the pages give the menu items' keys";
}

}  // namespace
}  // namespace orisonary
