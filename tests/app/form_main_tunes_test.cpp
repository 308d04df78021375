// The background tunes: the note tables and the MIDI files made from them,
// the player's silence without sound, and the main window's tune choice,
// "Play All" rotation and failure handling.
#include <fluidsynth.h>

#include <QAction>
#include <QTimer>

#include "controls/TunePlayer.h"
#include "form_main_fixture.h"

namespace orisonary::mainwintest {
namespace {

// The three tunes carried come in this order. Each table must parse into more than 20 notes, and
// its MIDI file is written to disk so that FluidSynth can test it as a file. An unknown name
// throws.
TEST(TuneTables, CarriedTablesParseIntoMidiFilesFluidSynthAccepts) {
  EXPECT_EQ(TuneResourceNames(), (std::vector<std::string>{"AGRACEMIDI", "ITISWELLMIDI", "SWEETHOURMIDI"}));
  const std::string folder = apptest::MakeTempFolder();
  for (const std::string& name : TuneResourceNames()) {
    SCOPED_TRACE(name);
    TTune tune = ParseTuneTable(TuneTableText(name));
    EXPECT_GT(tune.Notes.size(), 20u);
    const std::string midi = TuneResource(name);
    const std::string path = folder + "/" + name + ".mid";
    apptest::WriteFileBytes(path, midi);
    EXPECT_TRUE(fluid_is_midifile(path.c_str()));
  }
  std::filesystem::remove_all(folder);
  EXPECT_THROW(TuneTableText("MARBLE"), ETuneError);
}

TEST(TuneTables, MidiBytesOfASmallTable) {
  // Tempo 120 (500000 us per beat), organ, C4 for 3/2 beats (720 ticks),
  // a rest of one beat, then A4 (69) for one beat.
  const std::string midi = TuneMidiFile(ParseTuneTable("tempo 120\nprogram 19\nC4:3/2 R:1 # comment\nA4:1\n"));
  const std::string track =
      std::string("\x00\xFF\x51\x03\x07\xA1\x20", 7) + std::string("\x00\xC0\x13", 3) +
      std::string("\x00\x90\x3C\x50\x85\x50\x80\x3C\x40", 9) + std::string("\x83\x60\x90\x45\x50\x83\x60\x80\x45\x40", 10) +
      std::string("\x00\xFF\x2F\x00", 4);
  // The track length is written as three zero bytes and one size byte, so the expected track must
  // stay under 256 bytes.
  const std::string header = std::string("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0", 14) + "MTrk" +
                             std::string("\x00\x00\x00", 3) + static_cast<char>(track.size());
  EXPECT_EQ(midi, header + track);
}

TEST(TuneTables, BadTablesAreRefused) {
  const char* bad[] = {"",           "# only a comment\n", "tempo 0\nC4:1", "tempo 120 5\nC4:1", "program 128\nC4:1",
                       "H4:1",       "C9:1",               "C4",            "C4:0",             "C4:1/7",
                       "C4:65",      "C#:1",               "Cb-1:1",        "R:1/0"};
  // Every malformed table throws ETuneError. So does a table of kMaxTuneNotes + 1 notes.
  for (const char* text : bad) EXPECT_THROW(ParseTuneTable(text), ETuneError) << '"' << text << '"';
  std::string huge;
  for (size_t i = 0; i <= kMaxTuneNotes; ++i) huge += "C4:1 ";
  EXPECT_THROW(ParseTuneTable(huge), ETuneError);
  // Taking A4 as 69, as the test above does, the flat lowers B3 to 58 and the sharp raises F5 to
  // 78.
  EXPECT_EQ(ParseTuneTable("Bb3:1 F#5:1/2").Notes[0].Key, 58);
  EXPECT_EQ(ParseTuneTable("Bb3:1 F#5:1/2").Notes[1].Key, 78);
}

// Without sound a tune cannot be opened or played, and says so; stopping
// and closing stay harmless.
TEST(TunePlayer, WithoutASoundFontOpenAndPlayFail) {
  // With no soundfont the player reports itself unavailable. Open and Play throw, while Rewind,
  // Stop and Close never do.
  TTunePlayer player("/nonexistent/font.sf2");
  EXPECT_FALSE(player.Available());
  player.FileName = "/nonexistent/temp.mid";
  EXPECT_THROW(player.Open(), ETuneError);
  EXPECT_THROW(player.Play(), ETuneError);
  EXPECT_NO_THROW(player.Rewind());
  EXPECT_NO_THROW(player.Stop());
  EXPECT_NO_THROW(player.Close());
  EXPECT_FALSE(player.Playing());
}

class FormMainTunesTest : public FormMainTest {
 protected:
  // temp.mid in ExePath is the file the window writes the chosen tune's MIDI bytes to before
  // playing.
  std::string TempMid() { return apptest::ReadFileBytes(form_->ExePath + "temp.mid"); }
};

// Choosing Play All while tunes are off stores 505 and checks the menu, but starts neither
// playback nor the timer.
TEST_F(FormMainTunesTest, PlayAllChosenWhileOffIsStoredAndPlaysNothing) {
  form_->MidiSelectionClick(form_->PlayAllMIDI);
  EXPECT_EQ(ReadIniInteger("MIDI", "SELECTION", 0), 505);
  EXPECT_TRUE(form_->PlayAllMIDI->isChecked());
  EXPECT_FALSE(form_->PlayBackroud1->isChecked());
  EXPECT_FALSE(form_->Timer1->isActive());
}

// 504 picks Sweet Hour. The timer is set to 37000 ms and the enabled flag is stored as true.
TEST_F(FormMainTunesTest, PlayCommandStartsTheChosenTuneAndStores) {
  WriteIniInteger("MIDI", "SELECTION", 504);
  form_->PlayBackgroundClick();
  EXPECT_TRUE(form_->PlayBackroud1->isChecked());
  EXPECT_TRUE(form_->SweetHourMIDI->isChecked());
  EXPECT_EQ(form_->Timer1->interval(), 37000);
  EXPECT_TRUE(form_->Timer1->isActive());
  EXPECT_EQ(TempMid(), TuneResource("SWEETHOURMIDI"));
  EXPECT_TRUE(ReadIniBool("Midi", "ENABLED", false));

  // A new choice while playing restarts with it, replacing temp.mid.
  form_->MidiSelectionClick(form_->ItIsWellMidi);
  EXPECT_TRUE(form_->PlayBackroud1->isChecked());
  EXPECT_EQ(TempMid(), TuneResource("ITISWELLMIDI"));
  EXPECT_EQ(form_->Timer1->interval(), 205000);

  form_->PlayBackgroundClick();
  EXPECT_FALSE(form_->PlayBackroud1->isChecked());
  EXPECT_FALSE(form_->Timer1->isActive());
  EXPECT_FALSE(ReadIniBool("Midi", "ENABLED", true));
}

// Play All starts with a counter of 2 and Amazing Grace's file. After that the ticks play Amazing
// Grace twice, then It Is Well, then Sweet Hour, and repeat every four ticks.
TEST_F(FormMainTunesTest, PlayAllRotation) {
  WriteIniInteger("MIDI", "SELECTION", 505);
  form_->PlayBackgroundClick();
  ASSERT_EQ(form_->PlayAllCounter, 2);
  ASSERT_EQ(TempMid(), TuneResource("AGRACEMIDI"));
  const std::pair<const char*, int> expected[] = {
      {"AGRACEMIDI", 27000},    {"AGRACEMIDI", 27000}, {"ITISWELLMIDI", 205000}, {"SWEETHOURMIDI", 37000},
      {"AGRACEMIDI", 27000},    {"AGRACEMIDI", 27000}, {"ITISWELLMIDI", 205000}, {"SWEETHOURMIDI", 37000},
  };
  int step = 0;
  for (auto [tune, length] : expected) {
    SCOPED_TRACE(step++);
    form_->Timer1Timer();
    EXPECT_EQ(TempMid(), TuneResource(tune));
    EXPECT_EQ(form_->Timer1->interval(), length);
  }
}

// With 503 each tick replays It Is Well, and the stored selection stays unchanged.
TEST_F(FormMainTunesTest, WithoutPlayAllTheTimerReplaysTheSameTune) {
  WriteIniInteger("MIDI", "SELECTION", 503);
  form_->PlayBackgroundClick();
  form_->Timer1Timer();
  EXPECT_EQ(TempMid(), TuneResource("ITISWELLMIDI"));
  EXPECT_EQ(ReadIniInteger("MIDI", "SELECTION", 0), 503);
}

// temp.mid cannot be written, so the activation shows the sound message once and switches tunes
// off in both the menu and the ini file.
TEST_F(FormMainTunesTest, FailureAtActivationSwitchesTunesOff) {
  WriteIniBool("Midi", "ENABLED", true);
  form_->ExePath = Home() + "no/such/folder/";  // temp.mid cannot be written
  boxes_.Answers = {mrOk};
  form_->FormActivate();
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"Unable to play MIDI. Check your sound card configuration."});
  EXPECT_FALSE(ReadIniBool("Midi", "ENABLED", true));
  EXPECT_FALSE(form_->PlayBackroud1->isChecked());
  EXPECT_FALSE(form_->Timer1->isActive());
}

// With no sound device (here: no soundfont) the Play command and the
// activation say so, and tunes stay off in the settings.
TEST_F(FormMainTunesTest, WithoutSoundPlayingSaysSoAndStoresTunesOff) {
  // A real player with a missing font replaces the fixture's silent player.
  form_->MediaPlayer1 = std::make_unique<TTunePlayer>(Home() + "no-such-font.sf2");
  boxes_.Answers = {mrOk};
  form_->PlayBackgroundClick();
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"Unable to play MIDI. Check your sound card configuration."});
  EXPECT_FALSE(form_->PlayBackroud1->isChecked());
  EXPECT_FALSE(form_->Timer1->isActive());
  EXPECT_FALSE(ReadIniBool("Midi", "ENABLED", true));

  // The shown boxes are cleared so that the next check sees only the activation's message.
  boxes_.Shown.clear();
  WriteIniBool("Midi", "ENABLED", true);
  boxes_.Answers = {mrOk};
  form_->FormActivate();
  EXPECT_EQ(boxes_.Texts(), std::vector<std::string>{"Unable to play MIDI. Check your sound card configuration."});
  EXPECT_FALSE(ReadIniBool("Midi", "ENABLED", true));
  EXPECT_FALSE(form_->PlayBackroud1->isChecked());
}

// The activation reads the stored enabled flag and selection, and starts Play All with a counter
// of 2.
TEST_F(FormMainTunesTest, ActivationStartsStoredTunes) {
  WriteIniBool("Midi", "ENABLED", true);
  WriteIniInteger("MIDI", "SELECTION", 505);
  form_->FormActivate();
  EXPECT_TRUE(form_->PlayBackroud1->isChecked());
  EXPECT_TRUE(form_->PlayAllMIDI->isChecked());
  EXPECT_EQ(form_->PlayAllCounter, 2);
  EXPECT_TRUE(form_->Timer1->isActive());
}

}  // namespace
}  // namespace orisonary::mainwintest
