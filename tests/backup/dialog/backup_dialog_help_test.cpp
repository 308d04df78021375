// "What's this?" on a right click, and the contents button.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QRadioButton>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "backup_dialog_fixture.h"

namespace orisonary::dialogtest {
namespace {

class BackupDialogHelpTest : public BackupDialogTest {
 protected:
  void SetUp() override {
    OpenDialog();
    dialog_->show();
    dialog_->activateWindow();
    // The dialog is shown and active before any simulated right click, so the clicks land on a
    // visible window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog_.get()));
  }

  // Right-clicks Widget at Point (its centre by default); the topic the
  // "What's this?" item then shows as a pop-up, or -1 when no menu came up.
  int WhatsThis(QWidget* widget, QPoint point = {}) {
    // A null point stands for the centre of the widget's own rectangle.
    if (point.isNull()) point = widget->rect().center();
    // Cleared so that only the request made by the trigger below is counted.
    help_.Requests.clear();
    QTest::mouseClick(widget, Qt::RightButton, Qt::NoModifier, point);
    QMenu* menu = dialog_->WhatsThisPopupmenu;
    // Controls that keep their own context menu leave this menu hidden, which gives -1.
    if (!menu->isVisible()) return -1;
    menu->hide();
    // The menu is closed without a choice and its action is triggered directly, so the test does
    // not depend on clicking inside the pop-up.
    dialog_->Popupwhatsthis->trigger();
    // -2 marks a menu that came up but did not lead to exactly one pop-up request.
    if (help_.Requests.size() != 1 || help_.Requests[0].Window != THelpWindow::Popup) return -2;
    return help_.Requests[0].Topic;
  }
};

TEST_F(BackupDialogHelpTest, ARightClickShowsTheTopicOfTheControlOrItsParent) {
  TBackupDialog& d = *dialog_;
  struct Case {
    const char* What;
    QWidget* Widget;
    int Topic;
  };
  // Check boxes report the topic of their group (300), not one of their own.
  const Case backupPage[] = {
      {"Start Backup", d.BackupBitBtn, 10090},
      {"Close", d.CancelBitBtn, 10100},
      {"a file box: its group", d.CheckBoxToDo, 300},
      {"Compress", d.CheckBoxCompress, 300},
      {"contents button", d.BtnHelpTOC, 10460},
      {"top bar", d.ToolBarPanel, 10480},
      {"bottom panel", d.BottomPanel, 10380},
  };
  for (const Case& c : backupPage) EXPECT_EQ(WhatsThis(c.Widget), c.Topic) << c.What;
  // On the box itself and on its caption.
  QCheckBox* compress = d.CheckBoxCompress;
  // The indicator width and label spacing come from the current style, so the two points hit the
  // box and a few letters into the caption on any platform style.
  const int indicator = compress->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, compress);
  const int spacing = compress->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, compress);
  const int middle = compress->height() / 2;
  EXPECT_EQ(WhatsThis(compress, QPoint(indicator / 2, middle)), 300) << "Compress, its box";
  const QPoint caption(indicator + spacing + compress->fontMetrics().horizontalAdvance("Comp"), middle);
  EXPECT_EQ(WhatsThis(compress, caption), 300) << "Compress, its caption";

  // The Restore page is made current so its controls are shown and receive the clicks.
  d.PageControl1->setCurrentWidget(d.TabRestore);
  const Case restorePage[] = {
      {"Original path", d.rbOrigpath, 10300},
      {"Other path", d.rbOtherPath, 10310},
      {"Restore", d.RestoreBitBtn, 10360},
      {"Close", d.CancelRestoreBitBtn, 10370},
      {"a mode: the mode group", d.rgRestoreModeItems[1], 301},
  };
  for (const Case& c : restorePage) EXPECT_EQ(WhatsThis(c.Widget), c.Topic) << c.What;

  // The browse button is disabled: the click reaches its group, and the
  // control at the point is found all the same.
  ASSERT_FALSE(d.RestorePathButton->isEnabled());
  // geometry() is in the parent's coordinates, so its centre is a point inside GroupRestorePath
  // where the disabled button lies.
  QPoint onButton = d.RestorePathButton->geometry().center();
  EXPECT_EQ(WhatsThis(d.GroupRestorePath, onButton), 10290);
}

TEST_F(BackupDialogHelpTest, EditsAndComboBoxesKeepTheirOwnMenus) {
  dialog_->PageControl1->setCurrentWidget(dialog_->TabRestore);
  // Other path is chosen first so that the path edit is enabled when it is clicked.
  dialog_->rbOtherPath->click();
  for (QWidget* widget : {static_cast<QWidget*>(dialog_->EdPath), static_cast<QWidget*>(dialog_->ArchiveContentEdit),
                          static_cast<QWidget*>(dialog_->DriveComboBox1)})
    EXPECT_EQ(WhatsThis(widget), -1) << widget->objectName().toStdString();
}

TEST_F(BackupDialogHelpTest, ContentsShowTheTopicOfThePageShown) {
  dialog_->BtnHelpTOC->click();
  dialog_->PageControl1->setCurrentWidget(dialog_->TabRestore);
  dialog_->BtnHelpTOC->click();
  ASSERT_EQ(help_.Requests.size(), 2u);
  // The first click comes on the Backup page (300) and the second after the switch to Restore
  // (301).
  EXPECT_EQ(help_.Requests[0].Topic, 300);
  EXPECT_EQ(help_.Requests[1].Topic, 301);
  EXPECT_EQ(help_.Requests[1].Window, THelpWindow::Normal);
}

TEST_F(BackupDialogHelpTest, ANegativeContextOpensTheNormalHelpWindow) {
  // A negative value on the action means its absolute value as the topic, shown in the normal
  // window: -10090 opens topic 10090.
  dialog_->Popupwhatsthis->setData(-10090);
  dialog_->Popupwhatsthis->trigger();
  ASSERT_EQ(help_.Requests.size(), 1u);
  EXPECT_EQ(help_.Requests[0].Topic, 10090);
  EXPECT_EQ(help_.Requests[0].Window, THelpWindow::Normal);
}

}  // namespace
}  // namespace orisonary::dialogtest
