// The main window's journal: what it re-reads at every activation, the
// category and due-for-prayer filters, the category shown, the active and
// archive views, "Prayed Item (next)", sort, Bible version, deleting, the
// empty journal and the change of user.
#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

#include "app/mainwindow/FormMain.h"
#include "controls/BusyCursor.h"
#include "controls/FieldDataLink.h"
#include "controls/MessageBoxes.h"
#include "platform/MyUnit.h"

namespace orisonary {

namespace {

constexpr int kLastCategory = 11;

// Sizes a splitter so that its widget Index gets Size pixels.
void SetPaneSize(QSplitter* splitter, int index, int size) {
  QList<int> sizes = splitter->sizes();
  if (sizes.size() != 2) return;
  const int total = sizes[0] + sizes[1];
  if (total <= 0) return;
  size = std::clamp(size, 0, total);
  sizes[index] = size;
  sizes[1 - index] = total - size;
  splitter->setSizes(sizes);
}

// The Bible versions of the category names: stored value, menu item, the
// category box's display column.
struct TBibleVersion {
  const char* Value;
  QAction* TFormMain::*Item;
  const char* Column;
};

constexpr TBibleVersion kBibleVersions[] = {
    {"LORD_KJ", &TFormMain::MenuUseDebts, "Lord_KJ"},
    {"LORD_TRES", &TFormMain::MenuUseTrespases, "Lord_TRES"},
    {"LORD_NIV", &TFormMain::MenuNewInternationalVersion, "Lord_NIV"},
    {"LORD_NLT", &TFormMain::MenuNewLivingTranslation, "Lord_NLT"},
    {"PRAY_CAT", &TFormMain::MenuByPrayerCategories, "PRAY_CAT"},
};

}  // namespace

// ---- activation ----

void TFormMain::FormActivate() {
  // The sign-in form, modal over this window, is up until the journal is
  // ready.
  if (!dm_.JournalReady()) return;
  TimerKeyStatus->start();
  TvyrMemTable& t = dm_.TablePrayers;
  if (t.Active()) t.SetFiltered(true);
  dm_.CurrentCategory = 1;
  ApplyGridColors(ReadIniColor("GRIDROW", "COLOR1", clWhite), ReadIniColor("GRIDROW", "COLOR2", clWhite),
                  ReadIniColor("GRIDROW", "HighlightColor", clRed),
                  ReadIniColor("GRIDROW", "HighlightFontColor", clBlack));
  SetPaneSize(Splitter2, 1, ReadIniInteger("Splitter", "MP8WIDTH", 100));
  SetPaneSize(Splitter1, 1, ReadIniInteger("Splitter", "MP9Height", 100));
  SplitterColorChoose(ReadIniString("Splitter", "Color", "clred"));
  StartTunesAtActivation();
  HintsOn1->setChecked(ReadIniBool("Hints", "Hints", true));
  SetHints(HintsOn1->isChecked());
  if (ReadIniString("SortBy", "SortBy", "LORDS_ORD_INDEX") == "LORDS_ORD_INDEX")
    MenuByCategory->setChecked(true);
  else
    MenuByDateLastPrayed->setChecked(true);
  UseBibleVersion(ReadIniString("Translation", "Translation", "LORD_NIV").substr(0, 20), false);
  dm_.FrequencyFilter = ReadIniString("Filters", "PrayerFrequency", "False").substr(0, 10);
  MenuPrayerFrequency->setChecked(dm_.FrequencyFilter == "True");
  dm_.CategoryFilter = ReadIniString("Filters", "PrayerCategory", "True").substr(0, 10);
  if (dm_.CategoryFilter == "True") {
    MenuPrayerCategory->setChecked(true);
    // The category went back to the first one above: the buttons follow it,
    // so that "Last Category" cannot lead below category 1.
    LastCatButton->setEnabled(false);
    NextCatButton->setEnabled(true);
  } else {
    MenuPrayerCategory->setChecked(false);
    NextCatButton->setEnabled(false);
  }
  RecalculateDueFlags();
}

void TFormMain::RecalculateDueFlags() {
  TvyrMemTable& t = dm_.TablePrayers;
  if (!dm_.JournalReady() || !t.Active()) {
    SetRxLabelPrayerCategory();
    return;
  }
  TBusyCursor busy;  // a walk over the listed items
  // A pending edit is posted while the editors still follow the journal:
  // detached, they would not write their text into the record before the
  // walk's first move posts it, and would then show the record's old text
  // again (a correction made in the spelling dialog that just closed).
  PostPendingEdit();
  t.DisableControls();
  try {
    // Bounded: a record whose new flag takes it out of the filter must not
    // send the walk round again. The index's size bounds the records shown
    // without counting them.
    int remaining = t.CurrentIndex()->Count() + 1;
    t.First();
    while (!t.Eof() && remaining-- > 0) {
      dm_.CalculateDaysSincePrayed();
      t.Next();
    }
    PostPendingEdit();
    SetRxLabelPrayerCategory();
    t.First();
  } catch (...) {
    t.EnableControls();
    throw;
  }
  t.EnableControls();
}

void TFormMain::FormDeactivate() { PostPendingEdit(); }

// ---- filters ----

void TFormMain::MenuPrayerCategoryClick() {
  if (!MenuPrayerCategory->isChecked()) {
    MenuPrayerCategory->setChecked(true);
    WriteIniString("Filters", "PrayerCategory", "True");
    dm_.CategoryFilter = "True";
    LastCatButton->setEnabled(dm_.CurrentCategory != 1);
    NextCatButton->setEnabled(dm_.CurrentCategory != kLastCategory);
  } else {
    MenuPrayerCategory->setChecked(false);
    WriteIniString("Filters", "PrayerCategory", "False");
    dm_.CategoryFilter = "False";
    LastCatButton->setEnabled(false);
    NextCatButton->setEnabled(false);
  }
  RefreshFilter();
  SetRxLabelPrayerCategory();
}

void TFormMain::MenuPrayerFrequencyClick() {
  const bool on = !MenuPrayerFrequency->isChecked();
  MenuPrayerFrequency->setChecked(on);
  WriteIniString("Filters", "PrayerFrequency", on ? "True" : "False");
  dm_.FrequencyFilter = on ? "True" : "False";
  RefreshFilter();
}

void TFormMain::RefreshFilter() {
  TvyrMemTable& t = dm_.TablePrayers;
  TBusyCursor busy;  // the filter tests items until the list is filled
  if (t.Active()) {
    PostPendingEdit();
    // The list reads the journal once, when the controls follow it again,
    // not at each of the three steps.
    t.DisableControls();
    try {
      t.SetFiltered(false);
      t.SetFiltered(true);
      t.Refresh();
    } catch (...) {
      t.EnableControls();
      throw;
    }
    t.EnableControls();
  }
  RepaintLastPrayedDate();
  setverseBtns(2);
}

void TFormMain::CheckForEmptyDataset() {
  if (dm_.TablePrayers.Active()) dm_.TablePrayers.Refresh();
  setverseBtns(2);
}

void TFormMain::setverseBtns(int mode) {
  TvyrMemTable& t = dm_.TablePrayers;
  bool has_items = t.HasRecords();
  if (mode == 1)
    has_items = has_items || !DBRichPrayerItem->document()->isEmpty() || !DBMemo1->document()->isEmpty();
  ExRxDBGrid1->setVisible(has_items);
  Button2->setEnabled(has_items);
  const bool verse = has_items && !DBMemo1->toPlainText().isEmpty();
  ButtonRemoveVerse->setEnabled(verse);
  PracticeVerseBtn->setEnabled(verse);
}

// ---- category shown and moved ----

void TFormMain::SetRxLabelPrayerCategory() {
  if (dm_.CategoryFilter != "True") {
    ShowCategoryCaption("All Categories");
    return;
  }
  TDbfTable& categories = dm_.TablePrayerCategory;
  QString text;
  if (categories.Active() && !categories.IsEmpty()) {
    // Read before the controls follow the table again: the category box
    // re-reads its list then, and may leave the table elsewhere.
    categories.DisableControls();
    try {
      // No match leaves the table where it was: that row's text shows.
      categories.Locate("MY_ORDER", Variant(dm_.CurrentCategory), loCaseInsensitive);
      if (TField* field = categories.FindField(RxDbLookupComboLordsPrayer->ListField()))
        text = FieldText(field->AsString());
    } catch (...) {
      categories.EnableControls();
      throw;
    }
    categories.EnableControls();
  }
  ShowCategoryCaption("\"" + text + "\"");
}

void TFormMain::ShowCategoryCaption(const QString& caption) {
  category_caption_ = caption;
  FitCategoryCaption();
}

// The caption is drawn with word breaks in a label one line high: a caption
// wider than the label would break onto a second line cut in half. It is
// shortened instead, within its quotes, with an ellipsis.
void TFormMain::FitCategoryCaption() {
  TEZLabel& label = *RxLabelPrayerCategory;
  const QFontMetrics fm(label.font());
  // The shade lies one offset right of the caption.
  const int room = std::max(0, label.width() - std::abs(label.AHShadeOffSet()) - 1);
  QString shown = category_caption_;
  if (fm.horizontalAdvance(shown) > room) {
    const QString quote = "\"";
    const bool quoted = shown.size() >= 2 && shown.startsWith(quote) && shown.endsWith(quote);
    shown = quoted ? quote +
                         fm.elidedText(shown.mid(1, shown.size() - 2), Qt::ElideRight,
                                       room - 2 * fm.horizontalAdvance(quote)) +
                         quote
                   : fm.elidedText(shown, Qt::ElideRight, room);
  }
  label.SetCaption(shown);
  label.setToolTip(shown == category_caption_ ? QString() : category_caption_);
}

void TFormMain::NextCatButtonClick() {
  PostPendingEdit();
  TvyrMemTable& t = dm_.TablePrayers;
  t.DisableControls();
  try {
    ++dm_.CurrentCategory;
    LastCatButton->setEnabled(true);
    NextCatButton->setEnabled(dm_.CurrentCategory != kLastCategory);
    SetRxLabelPrayerCategory();
    RefreshFilter();
    if (t.Active()) t.Refresh();
    ExRxDBGrid1->viewport()->update();
    DBRichPrayerItem->viewport()->update();
  } catch (...) {
    t.EnableControls();
    throw;
  }
  t.EnableControls();
}

void TFormMain::LastCatButtonClick() {
  PostPendingEdit();
  TvyrMemTable& t = dm_.TablePrayers;
  t.DisableControls();
  try {
    --dm_.CurrentCategory;
    NextCatButton->setEnabled(true);
    LastCatButton->setEnabled(dm_.CurrentCategory != 1);
    SetRxLabelPrayerCategory();
    RefreshFilter();
    if (t.Active()) t.Refresh();
  } catch (...) {
    t.EnableControls();
    throw;
  }
  t.EnableControls();
}

// ---- prayed today ----

void TFormMain::PrayedTodayBtnClick() {
  if (!CheckJournalOpen()) return;
  TvyrMemTable& t = dm_.TablePrayers;
  // With nothing listed there is no item to mark (an edit would insert an
  // empty one).
  if (!t.Active() || t.IsEmpty()) return;
  const bool always = RxDBLookupCombo2->currentText() == "Always";
  int before = 0;
  // Posted with the editors attached, so that their text reaches the record.
  PostPendingEdit();
  t.DisableControls();
  try {
    dm_.DataSourcePrayers.Edit();
    t.FieldByName("DATE_LAST")->SetAsDateTime(Date());
    if (!always) t.FieldByName("DUETOPRAY")->SetAsBoolean(false);
    t.Post();
    before = t.RecNo();
    t.Next();
  } catch (...) {
    t.EnableControls();
    throw;
  }
  t.EnableControls();
  if (t.RecNo() == before && dm_.CurrentCategory < kLastCategory && dm_.CategoryFilter == "True")
    NextCatButtonClick();
}

// ---- due flag after an edit in the window ----

void TFormMain::dbDateEditLastPrayedChange() {
  if (QCoreApplication::closingDown()) return;
  RxDBLookupCombo2Change();
}

void TFormMain::RxDBLookupCombo2Change() {
  TvyrMemTable& t = dm_.TablePrayers;
  if (!t.Active() || t.IsEmpty()) return;
  dm_.DataSourcePrayers.Edit();
  dm_.CalculateDaysSincePrayed();
}

// ---- active and archive views ----

void TFormMain::MenuShowArchivedClick() {
  MenuShowArchived->setChecked(true);
  dm_.ShowArchived = true;
  ButtonNewRequest->hide();
  RefreshFilter();
  ButtonMoveToArchives->setText("Active");
  ButtonMoveToArchives->setToolTip("Click Moves Item To Active");
  MenuArchiveCurrentPrayer->setText("Activate Prayer Item");
}

void TFormMain::MenuShowActiveClick() {
  MenuShowActive->setChecked(true);
  dm_.ShowArchived = false;
  ButtonNewRequest->show();
  RefreshFilter();
  ButtonMoveToArchives->setText("Archive");
  ButtonMoveToArchives->setToolTip("Click Moves Item To Archived");
  MenuArchiveCurrentPrayer->setText("Archive Current Prayer");
}

void TFormMain::ButtonMoveToArchivesClick() {
  if (!CheckJournalOpen()) return;
  TvyrMemTable& t = dm_.TablePrayers;
  // Nothing listed: nothing to move (an edit would insert an empty item).
  if (!t.Active() || t.IsEmpty()) return;
  dm_.DataSourcePrayers.Edit();
  const bool to_active = ButtonMoveToArchives->text() == "Active";
  const QString question = to_active ? "Move selected prayer item from archive to active?"
                                     : "Move selected prayer item from active to archive?";
  if (MessageDlg(question, mtConfirmation, mbYes | mbNo, this) == mrYes)
    t.FieldByName("ARCHIVE")->SetAsBoolean(!to_active);
  PostPendingEdit();
  RefreshFilter();
}

// ---- sort ----

void TFormMain::SetSortIndex(const std::string& indexName, QAction* item) {
  TvyrMemTable& t = dm_.TablePrayers;
  if (t.Active()) {
    PostPendingEdit();
    t.SetIndexName(indexName);
    t.Refresh();
  }
  WriteIniString("SortBy", "SortBy", indexName);
  item->setChecked(true);
}

void TFormMain::MenuByCategoryClick() { SetSortIndex("LORDS_ORD_INDEX", MenuByCategory); }

void TFormMain::MenuByDateLastPrayedClick() { SetSortIndex("DATE_LAST_INDEX", MenuByDateLastPrayed); }

// ---- Bible version ----

void TFormMain::UseBibleVersion(const std::string& value, bool store) {
  if (store) WriteIniString("Translation", "Translation", value);
  LordsPrayerVersion = value;
  // Any other value shows the "Trespases" names.
  const TBibleVersion* version = &kBibleVersions[1];
  for (const TBibleVersion& v : kBibleVersions)
    if (value == v.Value) version = &v;
  (this->*(version->Item))->setChecked(true);
  RxDbLookupComboLordsPrayer->SetListField(version->Column);
  if (store) SetRxLabelPrayerCategory();
}

void TFormMain::MenuUseDebtsClick() { UseBibleVersion("LORD_KJ", true); }
void TFormMain::MenuUseTrespasesClick() { UseBibleVersion("LORD_TRES", true); }
void TFormMain::MenuNewInternationalVersionClick() { UseBibleVersion("LORD_NIV", true); }
void TFormMain::MenuNewLivingTranslationClick() { UseBibleVersion("LORD_NLT", true); }
void TFormMain::MenuByPrayerCategoriesClick() { UseBibleVersion("PRAY_CAT", true); }

// ---- deleting ----

void TFormMain::DeletePrayerItem1Click() {
  if (!CheckJournalOpen()) return;
  TvyrMemTable& t = dm_.TablePrayers;
  if (!t.Active() || t.IsEmpty() || t.RecNo() == -1) {
    MessageDlg("You must first selected the prayer item you wish to delete.", mtInformation, mbOK, this);
    return;
  }
  if (MessageDlg("Are you sure you want to permanently delete the selected prayer item?", mtConfirmation,
                 mbYes | mbNo, this) == mrYes)
    t.Delete();
}

void TFormMain::KNGDBNavigator1Click(TNavigateBtn button) {
  // A move changes no item, and a post or a cancel has the table read its
  // window again itself (a posted item that leaves the filter leaves the
  // list then): the list needs no refresh, which would test every item of
  // the journal against the filter again.
  if (button == nbFirst || button == nbPrior || button == nbNext || button == nbLast || button == nbPost ||
      button == nbCancel)
    setverseBtns(2);
  else
    CheckForEmptyDataset();
  TvyrMemTable& t = dm_.TablePrayers;
  if (button != nbDelete || !t.Active()) return;
  t.First();
  if (t.State() != dsBrowse) t.Post();
}

// ---- empty journal, new item, change of user ----

void TFormMain::checkRecCount() {
  TvyrMemTable& t = dm_.TablePrayers;
  // An item in edit state is a record of the journal: no need to look.
  if (t.State() == dsEdit || t.HasRecords()) return;
  if (t.State() == dsInsert) t.Cancel();
  MessageDlg("You must click the \"New Prayer\" button or push Ctrl-A\r\nto start a new prayer item.",
             mtInformation, mbOK, this);
}

bool TFormMain::CheckJournalOpen() {
  if (dm_.TablePrayers.Active()) return true;
  MessageDlg(QString::fromLocal8Bit(dm_.JournalNotOpenText().c_str()), mtError, mbOK, this);
  return false;
}

void TFormMain::ButtonNewRequestClick() {
  if (!CheckJournalOpen()) return;
  // Left before the dialog shows: the dialog's new record must not be
  // posted by the deactivation that follows.
  LeaveJournal();
  if (links_) links_->ShowAddRequest();
}

void TFormMain::MenuChangeUserClick() {
  LeaveJournal();
  if (links_) links_->ShowSignIn();
}

}  // namespace orisonary
