/*
 * Turns note-table text into a TTune, encodes a TTune as a one-track Standard MIDI File, and plays
 * MIDI files through fluidsynth. Built-in tunes take the path TuneResource, TuneTableText,
 * ParseTuneTable, TuneMidiFile. TTunePlayer starts its synth lazily on the first Available call,
 * and a failed start is not retried. Open makes a fluidsynth player for FileName, Play, Stop and
 * Rewind act on that player, and Close deletes it while keeping the synth.
 */
#include "controls/TunePlayer.h"

#include <fluidsynth.h>

#include <charconv>
#include <filesystem>
#include <optional>
#include <utility>

#include "controls/ProgramResources.h"

namespace orisonary {

namespace {

// DefaultSoundFont tries these in order and returns the first that is a regular file.
constexpr const char* kSoundFonts[] = {"/usr/share/sounds/sf2/TimGM6mb.sf2",
                                       "/usr/share/sounds/sf2/default-GM.sf2"};

[[noreturn]] void BadItem(int line, std::string_view item) {
  throw ETuneError("Tune table line " + std::to_string(line) + ": bad item '" + std::string(item) + "'");
}

bool ParseInt(std::string_view text, int low, int high, int& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && value >= low && value <= high;
}

// "C4" -> 60, "F#3" -> 54, "Bb4" -> 70.
bool ParsePitch(std::string_view text, int& key) {
  // Semitones above C for A..G, indexed by letter minus 'A'. For "Bb4": B gives 11, the flat makes
  // it 10, and octave 4 gives 12*5+10 = 70. The lowest key reachable is Cb0 = 11, so no pitch
  // parses to 0, the rest marker.
  static constexpr int kSemitones[] = {9, 11, 0, 2, 4, 5, 7};  // A..G
  if (text.size() < 2 || text[0] < 'A' || text[0] > 'G') return false;
  int semitone = kSemitones[text[0] - 'A'];
  text.remove_prefix(1);
  if (text[0] == '#' || text[0] == 'b') {
    semitone += text[0] == '#' ? 1 : -1;
    text.remove_prefix(1);
  }
  int octave = 0;
  if (!ParseInt(text, 0, 8, octave)) return false;
  key = 12 * (octave + 1) + semitone;
  return key >= 0 && key <= 127;
}

// "3/2" beats -> ticks.
bool ParseBeats(std::string_view text, int& ticks) {
  // A missing slash leaves the denominator at 1, and substr(0, npos) takes the whole text. For
  // "3/2": 480*3 = 1440, which divides by 2, giving 720 ticks. "1/7" is rejected because 480 % 7
  // != 0, so every length is a whole number of ticks.
  int numerator = 0, denominator = 1;
  size_t slash = text.find('/');
  if (!ParseInt(text.substr(0, slash), 1, 64, numerator)) return false;
  if (slash != std::string_view::npos && !ParseInt(text.substr(slash + 1), 1, 64, denominator)) return false;
  if (kTuneTicksPerBeat * numerator % denominator != 0) return false;
  ticks = kTuneTicksPerBeat * numerator / denominator;
  return true;
}

// An item needs a colon. "R" keeps Key at 0, which makes the note a rest.
TTuneNote ParseNote(int line, std::string_view item) {
  size_t colon = item.find(':');
  if (colon == std::string_view::npos) BadItem(line, item);
  TTuneNote note;
  std::string_view pitch = item.substr(0, colon);
  if (pitch != "R" && !ParsePitch(pitch, note.Key)) BadItem(line, item);
  if (!ParseBeats(item.substr(colon + 1), note.Ticks)) BadItem(line, item);
  return note;
}

// Splits on blanks, tabs and carriage returns, so CRLF text parses like LF text.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  while (pos < line.size()) {
    size_t start = line.find_first_not_of(" \t\r", pos);
    if (start == std::string_view::npos) break;
    size_t end = line.find_first_of(" \t\r", start);
    if (end == std::string_view::npos) end = line.size();
    words.push_back(line.substr(start, end - start));
    pos = end;
  }
  return words;
}

// A "#" that starts a word starts a comment; in "F#4" it is a sharp.
std::string_view WithoutComment(std::string_view line) {
  // Only a '#' at the start of the line or after a blank or tab starts a comment.
  for (size_t i = 0; i < line.size(); ++i)
    if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
  return line;
}

// MIDI variable-length quantity: 7 bits per byte, most significant group first, high bit set on
// all but the last. Example: 480 = 3*128 + 96 gives 0x83 0x60.
void PutVarLen(std::string& out, uint32_t value) {
  char bytes[5];
  int count = 0;
  bytes[count++] = static_cast<char>(value & 0x7F);
  while ((value >>= 7) != 0) bytes[count++] = static_cast<char>(0x80 | (value & 0x7F));
  while (count > 0) out.push_back(bytes[--count]);
}

// Writes the low bytes of value, most significant first.
void PutBE(std::string& out, uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

// Turns off fluidsynth's log output at every level.
void SilenceFluidSynthLog() {
  for (int level = 0; level < LAST_LOG_LEVEL; ++level) fluid_set_log_function(level, nullptr, nullptr);
}

}  // namespace

// Lines are numbered from 1 for error messages. Tempo and program lines may appear anywhere, and
// every word on any other line is a note.
TTune ParseTuneTable(std::string_view text) {
  TTune tune;
  int line_number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++line_number;
    line = WithoutComment(line);
    std::vector<std::string_view> words = Words(line);
    if (words.empty()) continue;
    if (words[0] == "tempo" || words[0] == "program") {
      bool tempo = words[0] == "tempo";
      // Tempo must be 20..300 and program 0..127.
      if (words.size() != 2 || !ParseInt(words[1], tempo ? 20 : 0, tempo ? 300 : 127, tempo ? tune.Tempo : tune.Program))
        BadItem(line_number, line);
      continue;
    }
    for (std::string_view word : words) {
      // The check runs before each push, so exactly kMaxTuneNotes notes are accepted and one more
      // throws.
      if (tune.Notes.size() == kMaxTuneNotes) throw ETuneError("Tune table has more than " + std::to_string(kMaxTuneNotes) + " notes");
      tune.Notes.push_back(ParseNote(line_number, word));
    }
  }
  if (tune.Notes.empty()) throw ETuneError("Tune table has no notes");
  return tune;
}

std::string TuneMidiFile(const TTune& tune) {
  std::string track;
  PutVarLen(track, 0);
  // Tempo meta event holding microseconds per beat. At 90 bpm: 60000000/90 = 666666.
  track += "\xFF\x51\x03";
  PutBE(track, static_cast<uint32_t>(60000000 / tune.Tempo), 3);
  PutVarLen(track, 0);
  // Program change on channel 0, at delta 0.
  track.push_back('\xC0');
  track.push_back(static_cast<char>(tune.Program));
  uint32_t pending_rest = 0;
  for (const TTuneNote& note : tune.Notes) {
    // Rests write no events. Their ticks add up into the delta time before the next note-on.
    if (note.Key == 0) {
      pending_rest += static_cast<uint32_t>(note.Ticks);
      continue;
    }
    PutVarLen(track, pending_rest);
    // Note-on, with a note-off after the note's ticks, so notes never overlap.
    track += {'\x90', static_cast<char>(note.Key), '\x50'};
    PutVarLen(track, static_cast<uint32_t>(note.Ticks));
    track += {'\x80', static_cast<char>(note.Key), '\x40'};
    pending_rest = 0;
  }
  // A trailing rest becomes the delta before end-of-track.
  PutVarLen(track, pending_rest);
  track += "\xFF\x2F";
  // The NUL is pushed on its own because a string literal would end at it.
  track.push_back('\0');

  // Header chunk: length 6, format 0, one track, and the division in ticks per beat. The track
  // length is known only once the track is built.
  std::string file = "MThd";
  PutBE(file, 6, 4);
  PutBE(file, 0, 2);  // format 0
  PutBE(file, 1, 2);  // one track
  PutBE(file, kTuneTicksPerBeat, 2);
  file += "MTrk";
  PutBE(file, static_cast<uint32_t>(track.size()), 4);
  return file + track;
}

// Resource names ending in ".txt" have the suffix removed, and other files are skipped.
std::vector<std::string> TuneResourceNames() {
  std::vector<std::string> names;
  for (const QString& file : ProgramResourceNames(":/tunes"))
    if (file.endsWith(".txt")) names.push_back(file.chopped(4).toStdString());
  return names;
}

std::string TuneTableText(std::string_view resourceName) {
  std::optional<std::string> text =
      ReadProgramResource(":/tunes/" + QString::fromUtf8(resourceName.data(), static_cast<qsizetype>(resourceName.size())) + ".txt");
  if (!text) throw ETuneError("Resource " + std::string(resourceName) + " not found");
  return *text;
}

std::string TuneResource(std::string_view resourceName) {
  return TuneMidiFile(ParseTuneTable(TuneTableText(resourceName)));
}

// The error_code overload makes a filesystem error count as absent instead of throwing.
std::string DefaultSoundFont() {
  std::error_code ec;
  for (const char* path : kSoundFonts)
    if (std::filesystem::is_regular_file(path, ec)) return path;
  return {};
}

// Owns the fluidsynth objects. The destructor deletes them in the reverse of the order StartSynth
// makes them.
struct TTunePlayer::Synth {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  fluid_audio_driver_t* driver = nullptr;
  fluid_player_t* player = nullptr;

  ~Synth() {
    ClosePlayer();
    if (driver) delete_fluid_audio_driver(driver);
    if (synth) delete_fluid_synth(synth);
    if (settings) delete_fluid_settings(settings);
  }
  // Stops the player, waits for its thread, deletes it, then turns off notes on all channels (-1).
  void ClosePlayer() {
    if (!player) return;
    fluid_player_stop(player);
    fluid_player_join(player);
    delete_fluid_player(player);
    player = nullptr;
    fluid_synth_all_notes_off(synth, -1);
  }
};

TTunePlayer::TTunePlayer(std::string soundFont) : sound_font_(std::move(soundFont)) {}

TTunePlayer::~TTunePlayer() = default;

void TTunePlayer::StartSynth() {
  // Set first, so a failed start is not tried again. An early return drops the partly built Synth,
  // whose destructor frees what was made.
  tried_ = true;
  std::string font = sound_font_.empty() ? DefaultSoundFont() : sound_font_;
  std::error_code ec;
  if (font.empty() || !std::filesystem::is_regular_file(font, ec)) return;
  SilenceFluidSynthLog();
  auto synth = std::make_unique<Synth>();
  synth->settings = new_fluid_settings();
  if (!synth->settings) return;
  synth->synth = new_fluid_synth(synth->settings);
  if (!synth->synth || fluid_synth_sfload(synth->synth, font.c_str(), 1) == FLUID_FAILED) return;
  synth->driver = new_fluid_audio_driver(synth->settings, synth->synth);
  if (!synth->driver) return;
  synth_ = std::move(synth);
}

bool TTunePlayer::Available() {
  if (!tried_) StartSynth();
  return synth_ != nullptr;
}

void TTunePlayer::Close() {
  if (synth_) synth_->ClosePlayer();
  playing_ = false;
}

void TTunePlayer::Open() {
  // Deletes any previous player before opening the new file.
  Close();
  if (!Available()) throw ETuneError("No sound device or soundfont to play " + FileName);
  if (!fluid_is_midifile(FileName.c_str())) throw ETuneError("Not a MIDI file: " + FileName);
  synth_->player = new_fluid_player(synth_->synth);
  // The half-made player is deleted, so a later Play reports that no tune is open.
  if (!synth_->player || fluid_player_add(synth_->player, FileName.c_str()) != FLUID_OK) {
    synth_->ClosePlayer();
    throw ETuneError("Cannot open the MIDI file " + FileName);
  }
}

void TTunePlayer::Play() {
  if (!synth_ || !synth_->player) throw ETuneError("No tune is open to play");
  if (fluid_player_play(synth_->player) != FLUID_OK) throw ETuneError("Cannot play the MIDI file " + FileName);
  playing_ = true;
}

void TTunePlayer::Stop() {
  if (synth_ && synth_->player) {
    // Stopping the player leaves sounding notes held, so they are turned off explicitly.
    fluid_player_stop(synth_->player);
    fluid_synth_all_notes_off(synth_->synth, -1);
  }
  playing_ = false;
}

void TTunePlayer::Rewind() {
  // Seeks to tick 0 and leaves the playing state as it is.
  if (synth_ && synth_->player) fluid_player_seek(synth_->player, 0);
}

bool TTunePlayer::Playing() const { return playing_; }

}  // namespace orisonary
