// The backup and restore dialog as a user meets it, in real windows:
// "What's this?" on "Compress" shows the topic of backing up; a
// "What's this?" pop-up closes at the first click elsewhere and that click
// still does its work (a page tab switches, a check box toggles, a radio
// button is chosen, an edit takes the focus), also on empty space and on
// the main window behind the dialog; and on a 1024x768 screen the Restore
// page's boxes show their texts whole, a typical path in "Other path:"
// among them.
#include <QJsonArray>
#include <QRect>
#include <QStringList>

#include "backup_e2e_steps.h"

namespace orisonary::e2e {
namespace {

QRect RectOf(const QJsonObject& o) { return QRect(o["x"].toInt(), o["y"].toInt(), o["w"].toInt(), o["h"].toInt()); }

class BackupRealUseE2e : public BackupE2eSteps {
 protected:
  QRect WidgetRect(const QString& name) { return RectOf(S().Widget(name, kDialog)); }

  bool PopupShown() { return S().Window("HelpPopup").has_value(); }

  // Opens the dialog (F5) from the main window.
  void OpenDialog() {
    S().Key("F5");
    ASSERT_TRUE(S().WaitForActive("BackupDialog")) << "the backup dialog did not open";
  }

  // Clicks the page tab Index (0 "Backup", 1 "Restore") and waits until it shows.
  void ShowPage(int index) {
    ASSERT_TRUE(S().WaitForWidget("qt_tabwidget_tabbar", kDialog));
    const QRect bar = WidgetRect("qt_tabwidget_tabbar");
    S().MouseClick(bar.x() + bar.width() * (1 + 2 * index) / 4, bar.center().y());
    ASSERT_TRUE(S().WaitFor([&] { return CurrentPage() == index; })) << "page " << index << " did not show";
  }

  int CurrentPage() { return S().Widget("qt_tabwidget_tabbar", kDialog)["currentIndex"].toInt(-1); }

  // Right-clicks the control Name, chooses "What's this?" and waits for the
  // pop-up with its topic; returns where the pop-up lies.
  QRect ShowWhatsThis(const QString& name, const QString& topicText) {
    const QRect control = WidgetRect(name);
    EXPECT_FALSE(control.isEmpty()) << name.toStdString();
    S().MouseClick(control.center().x(), control.center().y(), 3);
    QJsonObject item;
    const bool menu = S().WaitFor([&] {
      const std::optional<QJsonObject> shown = S().Window("WhatsThisPopupmenu");
      if (!shown) return false;
      item = (*shown)["actions"].toArray()[0].toObject();
      return item["text"].toString() == "What's this?" && item["w"].toInt() > 0;
    });
    EXPECT_TRUE(menu) << "no \"What's this?\" menu on " << name.toStdString();
    if (!menu) return {};
    S().MouseClick(item["x"].toInt() + item["w"].toInt() / 2, item["y"].toInt() + item["h"].toInt() / 2);
    const bool popup = S().WaitFor([&] {
      return PopupShown() && S().Widget("HelpPopup", "HelpPopup")["text"].toString().contains(topicText);
    });
    EXPECT_TRUE(popup) << "no pop-up with \"" << topicText.toStdString() << "\" for " << name.toStdString();
    return popup ? RectOf(*S().Window("HelpPopup")) : QRect();
  }

  // One click at Point with the pop-up up: the pop-up must close at it.
  void ClickBesidePopup(const QRect& popup, const QPoint& point, const char* what) {
    ASSERT_FALSE(popup.isEmpty());
    ASSERT_FALSE(popup.contains(point)) << what << " lies under the pop-up";
    S().MouseClick(point.x(), point.y());
    ASSERT_TRUE(S().WaitFor([&] { return !PopupShown(); })) << "a click on " << what << " left the pop-up open";
  }

  bool Checked(const QString& name) { return S().Widget(name, kDialog)["checked"].toBool(); }

  // A point on the indicator of the check box or radio button Name: its
  // box may be wider than its caption, and a click beside the caption
  // does not toggle it.
  QPoint OnIndicator(const QString& name) {
    const QRect box = WidgetRect(name);
    return {box.x() + 8, box.center().y()};
  }

  void ClickIndicator(const QString& name) {
    const QPoint at = OnIndicator(name);
    S().MouseClick(at.x(), at.y());
  }
};

TEST_F(BackupRealUseE2e, AWhatsThisPopupClosesAtTheFirstClickElsewhereAndThatClickDoesItsWork) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OpenDialog());

  // "Compress" has the topic of backing up, as the file boxes have.
  ShowWhatsThis("CheckBoxCompress", "Leave Compress ticked");
  S().Key("Escape");
  ASSERT_TRUE(S().WaitFor([&] { return !PopupShown(); })) << "Escape left the pop-up open";
  ASSERT_NO_FATAL_FAILURE(ShowPage(1));

  // On the "Backup" tab: the pop-up closes and the Backup page shows.
  QRect popup = ShowWhatsThis("RestoreBitBtn", "Restore");
  const QRect bar = WidgetRect("qt_tabwidget_tabbar");
  ASSERT_NO_FATAL_FAILURE(ClickBesidePopup(popup, {bar.x() + bar.width() / 4, bar.center().y()}, "the Backup tab"));
  EXPECT_TRUE(S().WaitFor([&] { return CurrentPage() == 0; })) << "the click on the Backup tab was lost";

  // On another control: the check box toggles.
  ASSERT_TRUE(Checked("CheckBoxCompress"));
  popup = ShowWhatsThis("BackupBitBtn", "Backup");
  ASSERT_NO_FATAL_FAILURE(ClickBesidePopup(popup, OnIndicator("CheckBoxCompress"), "\"Compress\""));
  EXPECT_TRUE(S().WaitFor([&] { return !Checked("CheckBoxCompress"); })) << "the click on \"Compress\" was lost";

  // On the page's empty space, between "Compress" and the buttons; the
  // next click reaches its control at once.
  popup = ShowWhatsThis("BackupBitBtn", "Backup");
  const QRect compress = WidgetRect("CheckBoxCompress");
  const QPoint empty((compress.left() + WidgetRect("BackupBitBtn").left()) / 2,
                     (compress.bottom() + WidgetRect("BackupBitBtn").top()) / 2);
  ASSERT_NO_FATAL_FAILURE(ClickBesidePopup(popup, empty, "empty space"));
  ClickIndicator("CheckBoxCompress");
  EXPECT_TRUE(S().WaitFor([&] { return Checked("CheckBoxCompress"); })) << "the dialog did not take the next click";

  // On the main window behind the modal dialog: the pop-up closes, the
  // dialog stays in front and takes the next click.
  popup = ShowWhatsThis("BackupBitBtn", "Backup");
  const std::optional<QJsonObject> main = S().Window("FormMain");
  ASSERT_TRUE(main);
  const QRect dialog = RectOf(*S().Window("BackupDialog"));
  const QRect mainRect = RectOf(*main);
  const QPoint onMain(mainRect.x() + 20, std::max(mainRect.y(), dialog.bottom()) + (mainRect.bottom() - dialog.bottom()) / 2);
  ASSERT_TRUE(mainRect.contains(onMain) && !dialog.contains(onMain)) << "no part of the main window shows";
  ASSERT_NO_FATAL_FAILURE(ClickBesidePopup(popup, onMain, "the main window"));
  ASSERT_TRUE(S().WaitForActive("BackupDialog"));
  ClickIndicator("CheckBoxToDo");
  EXPECT_TRUE(S().WaitFor([&] { return !Checked("CheckBoxToDo"); })) << "the dialog did not take the click after";

  // On the Restore page: "Other path:" is chosen by the click that closes
  // the pop-up of "Restore", and its box comes alive.
  ASSERT_NO_FATAL_FAILURE(ShowPage(1));
  popup = ShowWhatsThis("RestoreBitBtn", "Restore");
  ASSERT_FALSE(S().Widget("EdPath", kDialog)["enabled"].toBool());
  ASSERT_NO_FATAL_FAILURE(ClickBesidePopup(popup, OnIndicator("rbOtherPath"), "\"Other path:\""));
  EXPECT_TRUE(S().WaitFor([&] { return Checked("rbOtherPath") && S().Widget("EdPath", kDialog)["enabled"].toBool(); }))
      << "the click on \"Other path:\" was lost";

  // On the path box: the box takes the focus, as a click gives it.
  popup = ShowWhatsThis("RestoreBitBtn", "Restore");
  ASSERT_NO_FATAL_FAILURE(ClickBesidePopup(popup, WidgetRect("EdPath").center(), "the path box"));
  EXPECT_TRUE(S().WaitFor([&] { return S().Windows()["focus"].toObject()["name"].toString() == "EdPath"; }))
      << "the click on the path box did not give it the focus";

  // Escape closes a pop-up and leaves the dialog open.
  ShowWhatsThis("RestoreBitBtn", "Restore");
  S().Key("Escape");
  ASSERT_TRUE(S().WaitFor([&] { return !PopupShown(); })) << "Escape left the pop-up open";
  EXPECT_TRUE(S().Window("BackupDialog"));
  ASSERT_TRUE(S().Click("CancelRestoreBitBtn", kDialog));
  ASSERT_TRUE(S().WaitForActive("FormMain"));
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
}

class BackupSmallScreenE2e : public BackupRealUseE2e {
 protected:
  void SetUp() override { StartSession(TestName(), "1024x768"); }
};

// The texts of the dialog's boxes that do not fit the room they are drawn
// in, as the probe's layout reports them: "name: text (needed/room px)".
QStringList CutTexts(E2eSession& s) {
  QStringList cut;
  const QJsonObject layout = s.Query({{"q", "layout"}, {"window", "BackupDialog"}});
  for (const QJsonValue& v : layout["widgets"].toArray()) {
    const QJsonObject w = v.toObject();
    if (w.contains("roomW") && w["textW"].toInt() > w["roomW"].toInt())
      cut << QString("%1: \"%2\" (%3/%4 px)")
                 .arg(w["name"].toString(), w["shown"].toString())
                 .arg(w["textW"].toInt())
                 .arg(w["roomW"].toInt());
  }
  return cut;
}

TEST_F(BackupSmallScreenE2e, TheRestorePageShowsItsTextsWholeAndTheOtherPathBoxATypicalPath) {
  ASSERT_NO_FATAL_FAILURE(StartAndSignIn("Anna"));
  ASSERT_NO_FATAL_FAILURE(OpenDialog());
  ASSERT_NO_FATAL_FAILURE(RunBackup(S().Home() + "backups/OrisonaryBU 12-15-26.bck"));
  // An archive picked: its title and summary, the folder box and the path
  // box with the program folder all show whole.
  ASSERT_NO_FATAL_FAILURE(PickTheBackupsArchive());
  ASSERT_TRUE(S().WaitFor([&] {
    return S().Widget("ArchiveContentEdit", kDialog)["text"].toString().startsWith("Content: ");
  }));
  EXPECT_EQ(CutTexts(S()), QStringList()) << "with an archive picked";

  // A typical path typed into "Other path:" shows whole, in a box about as
  // wide as the page.
  ClickIndicator("rbOtherPath");
  ASSERT_TRUE(S().WaitForWidget("EdPath", kDialog));
  ASSERT_TRUE(S().Click("EdPath", kDialog));
  const QString typical = "/home/anna/Documents/Orisonary restore/";
  S().Key("ctrl+a");
  S().Type(typical.toStdString());
  ASSERT_TRUE(S().WaitFor([&] { return S().Widget("EdPath", kDialog)["text"].toString() == typical; }));
  EXPECT_EQ(CutTexts(S()), QStringList()) << "with a typical path typed";
  const QRect box = WidgetRect("EdPath");
  const QRect dialog = RectOf(*S().Window("BackupDialog"));
  EXPECT_GE(box.width() * 2, dialog.width()) << "the path box is " << box.width() << " px of a " << dialog.width()
                                             << " px dialog";
  ASSERT_TRUE(S().Click("CancelRestoreBitBtn", kDialog));
  ASSERT_TRUE(S().WaitForActive("FormMain"));
  ASSERT_NO_FATAL_FAILURE(ExitProgram());
}

}  // namespace
}  // namespace orisonary::e2e
