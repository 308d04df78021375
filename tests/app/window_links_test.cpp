// The glue between the windows: each command of the main window opens the
// window it names, a request made through the main window lands in the
// journal for the signed-in user and a cancelled one changes no stored
// item, the to-do list hands a request to the
// request dialog, removing a user removes their to-do items, and the
// other windows' panels follow the main window's appearance.
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QTextBlock>
#include <QTextLayout>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/forms/FindDlg.h"
#include "app/forms/FormAbout.h"
#include "app/forms/FormAddRequest.h"
#include "app/forms/FormAddVerse.h"
#include "app/mainwindow/FormMain.h"
#include "app/forms/FormMemorize.h"
#include "app/forms/FormSetupReport.h"
#include "app/forms/Formtodo.h"
#include "app/data/TodoTables.h"
#include "app/program/WindowLinks.h"
#include "controls/DbGrid.h"
#include "controls/DbLookupCombo.h"
#include "controls/PrinterSetup.h"
#include "controls/QtColors.h"
#include "controls/SpellCheck.h"
#include "dialog_test_support.h"
#include "platform/ComponentStream.h"
#include "platform/MyUnit.h"
#include "platform/Streams.h"
#include "store/vyrCompress.h"
#include "support/scripted_boxes.h"

namespace orisonary {
namespace {

using apptest::Column;
using testsupport::TScriptedBoxes;

class TRecordingPrinterSetup : public TPrinterSetup {
 public:
  TRecordingPrinterSetup() { SetPrinterSetup(this); }
  ~TRecordingPrinterSetup() override { SetPrinterSetup(nullptr); }
  bool SetUp(QPrinter&, QWidget*, const QString&) override {
    ++Calls;
    return false;
  }
  int Calls = 0;
};

// Runs Trigger; the first modal window it opens is handed to Act, which
// must end it. Returns the class name of that window, empty when none opened.
std::string WithModal(const std::function<void()>& trigger, const std::function<void(QWidget&)>& act) {
  std::string opened;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    opened = modal->metaObject()->className();
    act(*modal);
    // A failed step must not leave the test waiting on the window.
    if (QApplication::activeModalWidget() == modal) {
      ADD_FAILURE() << opened << " stayed open";
      static_cast<QDialog*>(modal)->done(QDialog::Rejected);
    }
  });
  timer.start(0);
  trigger();
  return opened;
}

void Reject(QWidget& w) { static_cast<QDialog&>(w).reject(); }

// Editor's live speller, after checking that it underlines the misspelt
// word of "good prayr today" and offers the right one on its pop-up menu;
// null when Editor has none.
TLiveSpelling* ExpectMisspeltWordMarked(QTextEdit& editor) {
  auto* live = editor.findChild<TLiveSpelling*>();
  if (!live) {
    ADD_FAILURE() << editor.objectName().toStdString() << " has no live spelling";
    return nullptr;
  }
  editor.setPlainText("good prayr today");
  const QList<QTextLayout::FormatRange> ranges = editor.document()->firstBlock().layout()->formats();
  EXPECT_EQ(ranges.size(), 1);
  if (ranges.size() == 1) {
    EXPECT_EQ(ranges[0].start, 5);
    EXPECT_EQ(ranges[0].length, 5);
    EXPECT_EQ(ranges[0].format.underlineStyle(), QTextCharFormat::SpellCheckUnderline);
  }
  QMenu menu;
  live->AddSpellingActions(menu, 7);
  QStringList offered;
  for (QAction* a : menu.actions()) offered << a->text();
  EXPECT_TRUE(offered.contains("prayer")) << offered.join(", ").toStdString();
  return live;
}

// Skips one value of a table stream, whatever its kind.
void SkipValue(TReader& r) {
  switch (r.NextValue()) {
    case TValueType::vaInt8: case TValueType::vaInt16: case TValueType::vaInt32: r.ReadInteger(); break;
    case TValueType::vaInt64: r.ReadInt64(); break;
    case TValueType::vaExtended: r.ReadExtended(); break;
    case TValueType::vaFalse: case TValueType::vaTrue: r.ReadBoolean(); break;
    case TValueType::vaBinary: r.ReadBinary(); break;
    case TValueType::vaIdent: r.ReadIdent(); break;
    default: r.ReadString(); break;
  }
}

// The items of a journal file as stored: the bytes of each record entry of
// the table stream in the file's container, under its REQUST_TXT (the
// second field).
std::map<std::string, std::string> StoredItems(const std::string& journal) {
  TFileStream file(journal, fmOpenRead);
  TMemoryStream plain;
  LzhDecompressWithHeader(file, plain);
  const std::string bytes = plain.Bytes();
  plain.SetPosition(0);
  TReader r(plain, 4096);
  r.ReadSignature();
  r.ReadInteger();  // the version
  for (int list = 0; list < 2; ++list) {  // field and index definitions
    r.ReadListBegin();
    while (!r.EndOfList()) SkipValue(r);
    r.ReadListEnd();
  }
  std::map<std::string, std::string> items;
  r.ReadListBegin();
  while (!r.EndOfList()) {
    const int64_t start = r.Position();
    r.ReadListBegin();
    r.ReadInteger();  // the update status
    std::string text;
    for (int field = 0; !r.EndOfList(); ++field) {
      if (r.ReadBoolean()) continue;  // null
      if (field == 1) text = r.ReadString();
      else SkipValue(r);
    }
    r.ReadListEnd();
    items[text] = bytes.substr(static_cast<size_t>(start), static_cast<size_t>(r.Position() - start));
  }
  return items;
}

class WindowLinksTest : public apptest::DialogTest {
 protected:
  WindowLinksTest() : links_(Module()) {
    main_ = std::make_unique<TFormMain>(Module(), &links_);
    main_->MediaPlayer1 = std::make_unique<apptest::TSilentTunePlayer>();
    Module().JournalWindow = main_.get();
    links_.CreateWindows(*main_);
    main_->FormActivate();
    main_->RefreshFilter();
    main_->LordsPrayerVersion = "LORD_KJ";
    links_.Formlogin()->hide();  // as once a user has started
  }
  ~WindowLinksTest() override {
    links_.ReleaseWindows();
    Module().JournalWindow = nullptr;
    main_.reset();
  }

  // To-do items of User with the texts Items, saved to todo.bin.
  void AddTodoItems(const std::string& user, const std::vector<std::string>& items) {
    std::string current = user;
    TTodoTables tables(current);
    tables.Open(Data());
    for (const std::string& item : items) {
      tables.InsertItem();
      tables.Table1.FieldByName("ITEM")->SetAsString(item);
      ASSERT_TRUE(tables.PostItem());
    }
  }
  // The items of every user in todo.bin, as "user:item".
  std::vector<std::string> TodoItemsOnDisk() {
    std::string nobody;
    TTodoTables tables(nobody);
    tables.Open(Data());
    tables.Table1.SetFiltered(false);
    std::vector<std::string> items;
    for (tables.Table1.First(); !tables.Table1.Eof(); tables.Table1.Next())
      items.push_back(tables.Table1.FieldByName("USER")->AsString() + ":" +
                      tables.Table1.FieldByName("ITEM")->AsString());
    std::sort(items.begin(), items.end());
    return items;
  }

  // Chooses the first entry whose text ends with Suffix.
  static void Choose(TDBLookupComboBox* box, const QString& suffix) {
    int index = -1;
    for (int i = 0; i < box->count() && index < 0; ++i)
      if (box->itemText(i).endsWith(suffix)) index = i;
    ASSERT_GE(index, 0) << suffix.toStdString();
    box->setCurrentIndex(index);
    emit box->activated(index);
  }

  TScriptedBoxes boxes_;
  testsupport::ScopedMessageBoxes installed_boxes_{boxes_};
  TWindowLinks links_;
  std::unique_ptr<TFormMain> main_;
};

TEST_F(WindowLinksTest, StartWindowsExistInCreationOrderAndGoBeforeTheDataModule) {
  ASSERT_NE(links_.FormAddRequest(), nullptr);
  ASSERT_NE(links_.Formlogin(), nullptr);
  ASSERT_NE(links_.FormSetupReport(), nullptr);
  EXPECT_EQ(links_.FindDlg(), nullptr) << "the search dialog is made on its first use";
  links_.ReleaseWindows();
  EXPECT_EQ(links_.FormAddRequest(), nullptr);
  EXPECT_EQ(links_.Formlogin(), nullptr);
  EXPECT_EQ(links_.FormSetupReport(), nullptr);
}

TEST_F(WindowLinksTest, NewRequestThroughTheMainWindowLandsInTheJournalForTheSignedInUser) {
  const std::string opened = WithModal([&] { main_->ButtonNewRequestClick(); },
                                       [&](QWidget& w) {
                                         auto& dialog = static_cast<TFormAddRequest&>(w);
                                         dialog.RichAddPrayerRequest()->setPlainText("Rain for the farms");
                                         Choose(dialog.RxDBComboFrequency(), "Weekly");
                                         Choose(dialog.RxDbComboLordsPrayer(), "Kj 2");
                                         boxes_.Answers = {mrNo};  // no other request
                                         dialog.ButtonPostNewRequest()->click();
                                       });
  EXPECT_EQ(opened, "orisonary::TFormAddRequest");
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"Create another request?"});
  EXPECT_FALSE(Prayers().ControlsDisabled());
  EXPECT_EQ(Prayers().State(), dsBrowse);
  Prayers().SetFiltered(false);
  ASSERT_TRUE(Prayers().Locate("REQUST_TXT", Variant(std::string("Rain for the farms")), 0));
  EXPECT_EQ(Prayers().FieldByName("USER_NAME")->AsString(), "ann");
  EXPECT_EQ(Prayers().FieldByName("LORDS_ORD")->AsInteger(), 2);
}

// The request is typed with the main window's live spelling: doubtful words
// underlined in red, suggestions on the pop-up menu.
TEST_F(WindowLinksTest, NewRequestEditorSpellsAsTheMainWindowsEditorsDo) {
  ASSERT_NE(main_->AddictSpell31, nullptr) << main_->SpellingError;
  TLiveSpelling* live = ExpectMisspeltWordMarked(*links_.FormAddRequest()->RichAddPrayerRequest());
  ASSERT_NE(live, nullptr);
  EXPECT_TRUE(live->LiveCorrection());
}

TEST_F(WindowLinksTest, CancelledRequestLeavesTheJournalAsItWas) {
  const int before = Prayers().RecordCount();
  EXPECT_EQ(WithModal([&] { main_->ButtonNewRequestClick(); }, Reject), "orisonary::TFormAddRequest");
  EXPECT_EQ(Prayers().RecordCount(), before);
  EXPECT_EQ(Prayers().State(), dsBrowse);
  EXPECT_FALSE(Prayers().ControlsDisabled());
}

TEST_F(WindowLinksTest, EachCommandOpensItsWindow) {
  TRecordingPrinterSetup printers;
  struct Case {
    const char* Command;
    std::function<void()> Trigger;
    const char* Window;
    std::function<void(QWidget&)> Act;
  };
  const Case cases[] = {
      {"Print", [&] { main_->PrintMenuItem1Click(); }, "orisonary::TFormSetupReport",
       [](QWidget& w) {
         auto& report = static_cast<TFormSetupReport&>(w);
         EXPECT_TRUE(report.EditPrintHeader->text().startsWith("ann's Prayer List for "));
         report.reject();
       }},
      {"To-do list", [&] { main_->BitBtnToDoListClick(); }, "orisonary::TFormtodo",
       [&](QWidget& w) {
         auto& todo = static_cast<TFormtodo&>(w);
         EXPECT_EQ(todo.DBGrid1->Model().Color1, main_->GridRowColor1());
         EXPECT_EQ(todo.DBGrid1->Model().Color2, main_->GridRowColor2());
         Reject(todo);
       }},
      {"Verse library", [&] { main_->Button2Click(); }, "orisonary::TFormAddVerse", Reject},
      {"Drill", [&] { main_->PracticeVerseBtnClick(); }, "orisonary::TFormMemorize", Reject},
      {"Find", [&] {
         main_->show();  // searches run from the shown window
         main_->Find1Click(false);
       }, "orisonary::TFindDlg", Reject},
      {"Change user", [&] { main_->MenuChangeUserClick(); }, "QDialog",  // the sign-in form has no meta-object of its own
       [&](QWidget& w) {
         EXPECT_EQ(&w, links_.Formlogin());
         static_cast<QDialog&>(w).accept();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Command);
    EXPECT_EQ(WithModal(c.Trigger, c.Act), c.Window);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
  EXPECT_NE(links_.FindDlg(), nullptr) << "kept for the next search";

  main_->PrinterSetupMenuItem1Click();
  EXPECT_EQ(printers.Calls, 1);

  main_->About1Click();
  TFormAbout* about = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* a = qobject_cast<TFormAbout*>(w); a && a->isVisible()) about = a;
  ASSERT_NE(about, nullptr);
  about->close();
}

TEST_F(WindowLinksTest, FindAgainBeforeAnySearchSaysSoAndOpensNothing) {
  boxes_.Answers = {mrOk};
  main_->show();
  EXPECT_EQ(WithModal([&] { main_->Find1Click(true); }, Reject), "");
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"You must use \"Find\" (Ctrl F) before \"Find Again\"."});
  EXPECT_EQ(links_.FindDlg(), nullptr);
}

// The search box spells as it is typed, with the main window's checker,
// but never corrects: a slip the journal holds must stay findable. It is
// one line: Return is the dialog's, a pasted line break a blank.
TEST_F(WindowLinksTest, SearchBoxSpellsAsItIsTypedAndStaysOneLine) {
  ASSERT_NE(main_->AddictSpell31, nullptr) << main_->SpellingError;
  main_->show();
  WithModal([&] { main_->Find1Click(false); }, Reject);
  ASSERT_NE(links_.FindDlg(), nullptr);
  TSpellLineEdit& box = *links_.FindDlg()->Editfindtext();
  TLiveSpelling* live = ExpectMisspeltWordMarked(box);
  ASSERT_NE(live, nullptr);
  EXPECT_FALSE(live->LiveCorrection());

  QTest::keyClick(&box, Qt::Key_Return);
  EXPECT_EQ(box.text(), "good prayr today");
  box.setText("two\r\nlines\nhere");
  EXPECT_EQ(box.text(), "two lines here");
  EXPECT_EQ(box.document()->blockCount(), 1);
}

TEST_F(WindowLinksTest, TodoItemBecomesARequestInTheRequestDialog) {
  AddTodoItems("ann", {"Call the plumber"});
  WithModal([&] { main_->BitBtnToDoListClick(); },
            [](QWidget& w) {
              auto& todo = static_cast<TFormtodo&>(w);
              todo.Tables().Table1.First();
              todo.BitBtnMakePrayerItemClick();
            });
  TFormAddRequest& dialog = *links_.FormAddRequest();
  ASSERT_TRUE(dialog.isVisible());
  EXPECT_FALSE(dialog.isModal());
  EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(dialog.RichAddPrayerRequest()->toPlainText(), "ToDo Item Due on :  Call the plumber");
  dialog.ButtonCancelRequest()->click();
  EXPECT_EQ(Prayers().State(), dsBrowse);
}

TEST_F(WindowLinksTest, RemovingAUserThroughTheSignInHooksRemovesTheirTodoItems) {
  AddTodoItems("ann", {"Ann 1", "Ann 2"});
  AddTodoItems("bob", {"Bob 1"});
  TLoginHooks& hooks = links_;
  hooks.DeleteTodoItemsOfUser("ann");
  EXPECT_EQ(TodoItemsOnDisk(), std::vector<std::string>{"bob:Bob 1"});
}

TEST_F(WindowLinksTest, TodoPrintGoesThroughTheGridReport) {
  TFormtodo todo(Module(), nullptr, &links_.TodoPrinter());
  bool shown = false;
  links_.TodoPrinter().ShowPreviewModal = [&](TFormGridReport& report) {
    shown = true;
    EXPECT_TRUE(report.PrintingTodo);
    EXPECT_EQ(report.DBGridPrint1->HeaderText, "My list");
    EXPECT_EQ(report.DBGridPrint1->ExportFileName, "TODO.xlsx");
    EXPECT_EQ(report.DBGridPrint1->DBGrid, todo.DBGrid1);
    report.done(0);
  };
  links_.TodoPrinter().TodoWindow = &todo;
  todo.EditTodoPrintHeader->setText("My list");
  todo.BtnPrintTodoClick();
  EXPECT_TRUE(shown);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the report frees itself
}

TEST_F(WindowLinksTest, OtherWindowsPanelsFollowTheMainWindowsAppearance) {
  for (QWidget* panel : {static_cast<QWidget*>(links_.FormAddRequest()->MegaPanel1()),
                         static_cast<QWidget*>(links_.FormSetupReport()->MegaPanel1)}) {
    SCOPED_TRACE(panel->window()->objectName().toStdString());
    main_->setpanelcolor("clred");
    EXPECT_EQ(panel->palette().brush(QPalette::Window).color(), ToQColor(clRed));
    EXPECT_TRUE(panel->autoFillBackground());
    main_->ChangePanelPictures("CLOUDS");
    EXPECT_FALSE(panel->palette().brush(QPalette::Window).texture().isNull());
  }
  // The report set-up's panel holds its options and buttons.
  TFormSetupReport& report = *links_.FormSetupReport();
  EXPECT_TRUE(report.MegaPanel1->isAncestorOf(report.PanelSelect));
  EXPECT_TRUE(report.MegaPanel1->isAncestorOf(report.ButtonPanel));

  main_->setpanelcolor("clblue");
  QColor verseColor;
  WithModal([&] { main_->Button2Click(); },
            [&](QWidget& w) {
              verseColor = static_cast<TFormAddVerse&>(w).MegaPanel5->palette().brush(QPalette::Window).color();
              Reject(w);
            });
  EXPECT_EQ(verseColor, ToQColor(clBlue));
}


// A new start reads the journal back, and a later save writes every item
// again: an item nobody changed must come out byte for byte as it was
// stored, also when the activation that follows a cancelled request sets
// the due flag of another item (one of category 2 that no activation had
// listed before, reached now that the category filter is off).
TEST_F(WindowLinksTest, ItemsNobodyChangedKeepTheirStoredBytesThroughACancelledRequest) {
  WriteIniString("Translation", "Translation", "LORD_KJ");
  const std::pair<const char*, const char*> requests[] = {
      {"Healing for Mum", "Kj 1"}, {"Work for Ben", "Kj 2"}, {"Rain for the farms", "Kj 1"}};
  for (const auto& [text, category] : requests) {
    WithModal([&] { main_->ButtonNewRequestClick(); },
              [&](QWidget& w) {
                auto& dialog = static_cast<TFormAddRequest&>(w);
                dialog.RichAddPrayerRequest()->setPlainText(text);
                Choose(dialog.RxDBComboFrequency(), "Weekly");
                Choose(dialog.RxDbComboLordsPrayer(), category);
                boxes_.Answers = {mrNo};
                dialog.ButtonPostNewRequest()->click();
              });
    main_->FormActivate();  // the main window's return
  }
  ASSERT_TRUE(Module().SaveChangedTables().empty());
  const std::string file = apptest::ReadFileBytes(Journal());
  WriteIniString("Filters", "PrayerCategory", "False");

  const std::pair<const char*, std::function<void()>> steps[] = {
      {"the activation at sign-in", [&] { main_->FormActivate(); }},
      {"a cancelled request", [&] {
         WithModal([&] { main_->ButtonNewRequestClick(); }, Reject);
         main_->FormActivate();
       }}};
  for (const auto& [step, run] : steps) {
    SCOPED_TRACE(step);
    apptest::WriteFileBytes(Journal(), file);
    Module().ReloadTables();  // as at a new start
    const std::map<std::string, std::string> before = StoredItems(Journal());
    ASSERT_EQ(before.size(), 3u);
    run();
    ASSERT_TRUE(Module().SaveChangedTables().empty());
    const std::map<std::string, std::string> after = StoredItems(Journal());
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after.at("Healing for Mum"), before.at("Healing for Mum"));
    EXPECT_EQ(after.at("Rain for the farms"), before.at("Rain for the farms"));
    EXPECT_NE(after.at("Work for Ben"), before.at("Work for Ben")) << "the due flag was not stored";
  }
}

}  // namespace
}  // namespace orisonary
