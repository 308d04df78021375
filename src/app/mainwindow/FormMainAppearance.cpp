// The main window's tunes and appearance: the background tunes and their
// rotation, the panel pictures and plain colour, the list's and the
// splitters' colours, and the pop-up hints.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QColorDialog>
#include <QSplitter>
#include <QTimer>

#include "app/data/Application.h"
#include "app/mainwindow/FormMain.h"
#include "controls/BalloonHints.h"
#include "controls/MessageBoxes.h"
#include "controls/PanelPictures.h"
#include "controls/QtColors.h"
#include "platform/MyUnit.h"
#include "platform/SafeFile.h"

namespace orisonary {

namespace {

// Links a menu selection number to the tune resource it plays and to the interval after which the
// timer replays or moves on.
struct TTuneChoice {
  int Selection;
  const char* Resource;
  int Length;  // ms; the timer replays after it, whatever the tune's real length
};

// Selection 505, "Play All", starts on the same resource as 502, so the first tick of the rotation
// replays that tune.
constexpr TTuneChoice kTunes[] = {
    {502, "AGRACEMIDI", 27000},
    {503, "ITISWELLMIDI", 205000},
    {504, "SWEETHOURMIDI", 37000},
    {505, "AGRACEMIDI", 27000},  // "Play All" starts with Amazing Grace
};

// Linear search by selection number, returning nullptr for any number not in the table, such as an
// unexpected value read from the ini file.
const TTuneChoice* FindTune(int selection) {
  for (const TTuneChoice& tune : kTunes)
    if (tune.Selection == selection) return &tune;
  return nullptr;
}

// name() gives the "#rrggbb" form of the colour, which the splitter's handle style sheet takes as
// its background.
QString ColorStyle(TColor color) {
  return QString("QSplitter::handle { background-color: %1; }").arg(ToQColor(color).name());
}

}  // namespace

// ---- tunes ----

void TFormMain::LoadMidi(const std::string& resourceName) {
  // Every tune goes through the one file temp.mid beside the executable, so the player is closed
  // before that file is rewritten and pointed at again.
  MediaPlayer1->Close();
  const std::string path = ExePath + "temp.mid";
  SafeWriteFile(path, TuneResource(resourceName));
  MediaPlayer1->FileName = path;
}

// For an unknown selection nothing is loaded and false is returned. The callers ignore that, so
// the previous file and interval stay. For 505 the counter starts at 2: the first tick raises it
// to 3 and replays Amazing Grace, and the second tick moves the rotation on.
bool TFormMain::LoadSelectedTune(int selection) {
  const TTuneChoice* tune = FindTune(selection);
  if (!tune) return false;
  LoadMidi(tune->Resource);
  for (QAction* item : {AmazingGraceMIDI, ItIsWellMidi, SweetHourMIDI, PlayAllMIDI})
    if (TuneTag(item) == selection) item->setChecked(true);
  if (selection == 505) PlayAllCounter = 2;
  Timer1->setInterval(tune->Length);
  return true;
}

// Only runs from the callers' catch blocks. A failure to store the disabled flag is swallowed so
// that the timer still stops, the message still shows and the menu tick is still cleared.
void TFormMain::StopTunesAfterFailure() {
  try {
    WriteIniBool("Midi", "ENABLED", false);
  } catch (const std::exception&) {
    // The message below says what matters; the setting stays as it was.
  }
  Timer1->stop();
  MessageDlg("Unable to play MIDI. Check your sound card configuration.", mtInformation, mbOK, this);
  PlayBackroud1->setChecked(false);
}

// With tunes disabled in the ini file the player is left untouched and only the menu tick is
// cleared. Any exception while loading, opening or playing turns the tunes off through
// StopTunesAfterFailure.
void TFormMain::StartTunesAtActivation() {
  if (!ReadIniBool("Midi", "ENABLED", false)) {
    PlayBackroud1->setChecked(false);
    return;
  }
  try {
    LoadSelectedTune(ReadIniInteger("MIDI", "SELECTION", 502));
    MediaPlayer1->Open();
    MediaPlayer1->Play();
    PlayBackroud1->setChecked(true);
    Timer1->start();
  } catch (const std::exception&) {
    StopTunesAfterFailure();
  }
}

// The menu's tick decides the direction: ticked means stop, unticked means load the stored
// selection and start from the beginning.
void TFormMain::PlayBackgroundClick() {
  if (PlayBackroud1->isChecked()) {
    PlayBackroud1->setChecked(false);
    MediaPlayer1->Stop();
    Timer1->stop();
  } else {
    try {
      LoadSelectedTune(ReadIniInteger("MIDI", "SELECTION", 502));
      PlayBackroud1->setChecked(true);
      Timer1->start();
      MediaPlayer1->Open();
      MediaPlayer1->Rewind();
      MediaPlayer1->Play();
    } catch (const std::exception&) {
      StopTunesAfterFailure();
    }
  }
  // Stores the resulting state, which is false after a failure as well, since
  // StopTunesAfterFailure has cleared the tick by then.
  WriteIniBool("Midi", "ENABLED", PlayBackroud1->isChecked());
}

// The selection is stored first. While tunes play, the two calls stop and then restart them, so
// the restart loads the new choice. ProcessMessages between them lets pending events run after the
// stop.
void TFormMain::MidiSelectionClick(QAction* sender) {
  sender->setChecked(true);
  WriteIniInteger("MIDI", "SELECTION", TuneTag(sender));
  if (!PlayBackroud1->isChecked()) return;
  PlayBackgroundClick();
  Application().ProcessMessages();
  PlayBackgroundClick();
}

// The "Play All" rotation: Amazing Grace until the counter reaches 3, then
// It Is Well With My Soul, then Sweet Hour of Prayer, then again.
void TFormMain::Timer1Timer() {
  // Without "Play All" each tick just replays the file already loaded, after the interval
  // LoadSelectedTune set.
  if (!PlayAllMIDI->isChecked()) {
    MediaPlayer1->Open();
    MediaPlayer1->Play();
    return;
  }
  // The stored selection is the rotation's position, and each tick writes the next one. Trace from
  // 504 with counter 1: the counter goes to 2, 505 is stored and Sweet Hour plays. The next tick
  // raises the counter to 3 and plays Amazing Grace. The tick after that stores 503.
  const int selection = ReadIniInteger("MIDI", "SELECTION", 505);
  const char* tune = nullptr;
  if (selection == 502 || selection == 505) {
    if (PlayAllCounter == 3)
      WriteIniInteger("MIDI", "SELECTION", 503);
    else
      ++PlayAllCounter;
    tune = "AGRACEMIDI";
  } else if (selection == 503) {
    PlayAllCounter = 1;
    WriteIniInteger("MIDI", "SELECTION", 504);
    tune = "ITISWELLMIDI";
  } else if (selection == 504) {
    if (PlayAllCounter == 3)
      PlayAllCounter = 1;
    else
      ++PlayAllCounter;
    WriteIniInteger("MIDI", "SELECTION", 505);
    tune = "SWEETHOURMIDI";
  }
  // A stored selection outside 502–505 leaves tune null, so the current file replays with its
  // interval unchanged.
  if (tune) {
    LoadMidi(tune);
    // The interval is found by resource name. The first AGRACEMIDI entry is 502, whose length is
    // the same as 505's.
    for (const TTuneChoice& choice : kTunes)
      if (std::string_view(choice.Resource) == tune) {
        Timer1->setInterval(choice.Length);
        break;
      }
  }
  MediaPlayer1->Open();
  MediaPlayer1->Play();
}

// ---- panels ----

void TFormMain::ApplyPictureToPanels(const QPixmap& picture) {
  // The same picture goes to the three panels and, when links_ exists, to it as well.
  for (TMegaPanel* panel : {MegaPanel8, MegaPanel5, MegaPanel9}) panel->SetPicture(picture);
  if (links_) links_->ApplyPanelPicture(picture);
}

void TFormMain::ApplyColorToPanels(TColor color) {
  for (TMegaPanel* panel : {MegaPanel8, MegaPanel5, MegaPanel9}) panel->SetColor(color);
  if (links_) links_->ApplyPanelColor(color);
}

// A name not in the list, such as "none", ticks no item, so TickBackground clears whatever tick
// the group holds.
void TFormMain::ChangePanelPictures(const std::string& pictureName) {
  ApplyPictureToPanels(PanelPicture(pictureName));
  WriteIniString("PANELS", "PICTURE", pictureName);
  const std::pair<const char*, QAction*> items[] = {{"CLOUDS", MenuClouds},
                                                     {"MARBLE", MenuMarble1},
                                                     {"MARBLE2", MenuMarble2},
                                                     {"PANEL", MenuPaneled},
                                                     {"SILVER", MenuSimplySilver}};
  QAction* checked = nullptr;
  for (auto [name, item] : items)
    if (pictureName == name) checked = item;
  TickBackground(checked);
}

// The item is remembered so that a cancelled colour dialog can put the tick back on it.
void TFormMain::TickBackground(QAction* item) {
  background_in_use_ = item;
  if (item) item->setChecked(true);
  else if (QAction* ticked = background_group_->checkedAction()) ticked->setChecked(false);
}

// Ticks "Plain Color". MenuChoosePanelPicture calls this before ChangePanelPictures, so the
// picture's item wins the tick.
void TFormMain::setpanelcolor(const std::string& colorName) {
  TickBackground(MenuPlainBackgroundColor);
  PanelColor = StringToColor(colorName);
  ApplyColorToPanels(PanelColor);
}

// The panels are reset to silver, both in the ini file and on screen, before the picture is
// applied. Any sender other than the four named ones selects SILVER.
void TFormMain::MenuChoosePanelPicture(QAction* sender) {
  WriteIniColor("PANELS", "COLOR", clSilver);
  setpanelcolor("clsilver");
  const char* name = sender == MenuPaneled    ? "PANEL"
                     : sender == MenuClouds   ? "CLOUDS"
                     : sender == MenuMarble1  ? "MARBLE"
                     : sender == MenuMarble2  ? "MARBLE2"
                                              : "SILVER";
  ChangePanelPictures(name);
  Application().ProcessMessages();
  RepaintLastPrayedDate();
}

// On a chosen colour the stored picture becomes "none" and the colour is stored, so the plain
// colour is the panel setting that remains.
void TFormMain::MenuPlainBackgroundColorClick() {
  TColor color = clBlack;
  if (!ChooseColor(last_dialog_color_, color)) {
    // The menu has already ticked "Plain Color": the tick goes back to the
    // item in use (none when nothing was applied yet).
    TickBackground(background_in_use_);
    return;
  }
  WriteIniString("PANELS", "PICTURE", "none");
  WriteIniColor("PANELS", "COLOR", color);
  setpanelcolor(ColorToString(color));
}

// ---- list and splitter colours ----

bool TFormMain::ChooseColor(TColor initial, TColor& chosen) {
  // When color_chooser_ is set, it replaces the dialog. An invalid QColor from the dialog means it
  // was cancelled. Only a success updates last_dialog_color_, which the next dialog starts from.
  bool ok = false;
  if (color_chooser_) {
    ok = color_chooser_(initial, chosen);
  } else {
    QColor color = QColorDialog::getColor(ToQColor(initial), this);
    ok = color.isValid();
    if (ok) chosen = RGBColor(static_cast<uint8_t>(color.red()), static_cast<uint8_t>(color.green()),
                              static_cast<uint8_t>(color.blue()));
  }
  if (ok) last_dialog_color_ = chosen;
  return ok;
}

// The highlight pair is cached here, because only the row colours are read back from the grid's
// model.
void TFormMain::ApplyGridColors(TColor row1, TColor row2, TColor highlight, TColor highlightText) {
  ExRxDBGrid1->SetRowColors(row1, row2);
  ExRxDBGrid1->SetHighlightColors(highlight, highlightText);
  grid_highlight_ = highlight;
  grid_highlight_text_ = highlightText;
}

TColor TFormMain::GridRowColor1() const { return ExRxDBGrid1->Model().Color1; }
TColor TFormMain::GridRowColor2() const { return ExRxDBGrid1->Model().Color2; }

// Serves both row items: the sender picks which row colour is replaced, and the other keeps the
// grid's current value. Any sender other than MenuGridRowColor1 changes colour 2.
void TFormMain::MenuGridRowColor1Click(QAction* sender) {
  TColor color = clBlack;
  if (!ChooseColor(last_dialog_color_, color)) return;
  const bool first = sender == MenuGridRowColor1;
  ApplyGridColors(first ? color : GridRowColor1(), first ? GridRowColor2() : color, grid_highlight_,
                  grid_highlight_text_);
  WriteIniColor("GRIDROW", first ? "COLOR1" : "COLOR2", color);
}

void TFormMain::Highlight1Click() {
  TColor color = clBlack;
  if (!ChooseColor(last_dialog_color_, color)) return;
  ApplyGridColors(GridRowColor1(), GridRowColor2(), color, grid_highlight_text_);
  WriteIniColor("GRIDROW", "HighlightColor", color);
}

void TFormMain::HighlightTextColor1Click() {
  TColor color = clBlack;
  if (!ChooseColor(last_dialog_color_, color)) return;
  ApplyGridColors(GridRowColor1(), GridRowColor2(), grid_highlight_, color);
  WriteIniColor("GRIDROW", "HighlightFontColor", color);
}

// The colour lives in the dynamic property "splitterColor". If the property was never set, toInt()
// yields 0.
TColor TFormMain::SplitterColor(const QSplitter* splitter) const {
  return static_cast<TColor>(splitter->property("splitterColor").toInt());
}

// The name is stored first, then both splitters get the same property value and style sheet.
void TFormMain::SplitterColorChoose(const std::string& colorName) {
  WriteIniString("Splitter", "Color", colorName);
  const TColor color = StringToColor(colorName);
  for (QSplitter* splitter : {Splitter1, Splitter2}) {
    splitter->setProperty("splitterColor", color);
    splitter->setStyleSheet(ColorStyle(color));
  }
}

void TFormMain::menucustomSplitterColorClick() {
  TColor color = clBlack;
  // Unlike the other colour items, this dialog starts from Splitter1's current colour rather than
  // the last colour chosen.
  if (!ChooseColor(SplitterColor(Splitter1), color)) return;
  SplitterColorChoose(ColorToString(color));
}

// ---- hints ----

void TFormMain::SetHints(bool on) {
  hints_shown_ = on;
  TBalloonHints::Instance().SetEnabled(on);
}

// The tick is flipped here, and the resulting state is applied and then stored.
void TFormMain::HintsOn1Click() {
  HintsOn1->setChecked(!HintsOn1->isChecked());
  SetHints(HintsOn1->isChecked());
  WriteIniBool("Hints", "Hints", HintsOn1->isChecked());
}

}  // namespace orisonary
