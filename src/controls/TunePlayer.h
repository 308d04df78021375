// The background tunes: note tables (resources/tunes/*.txt, built into the
// program) turned into Standard MIDI Files, and TTunePlayer, which plays
// such a file through fluidsynth with Debian's General MIDI soundfont.
//
// Note table text, one item per line; a "#" that starts a word starts a
// comment:
//   tempo <beats per minute>
//   program <General MIDI instrument, 0-127>
//   then notes, separated by blanks: <pitch>:<beats>, where pitch is a
//   letter A-G, an optional "#" or "b", and an octave 0-8 (C4 = key 60),
//   or "R" for a rest; beats is a whole number or a fraction "n/d" (a
//   quarter note is one beat).
//
// Without a soundfont or an audio device the player cannot play: opening a
// tune then raises ETuneError, so that the caller can say so and switch
// tunes off. Tests that want the window's tune handling without sound use a
// player of their own (the operations are virtual).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exceptions.h"

namespace orisonary {

ORISONARY_EXCEPTION(ETuneError, Exception);

struct TTuneNote {
  int Key = 0;    // MIDI key; 0 for a rest
  int Ticks = 0;  // length in ticks of kTuneTicksPerBeat
};

inline constexpr int kTuneTicksPerBeat = 480;

struct TTune {
  int Tempo = 90;
  int Program = 19;  // church organ
  std::vector<TTuneNote> Notes;
};

// Raises ETuneError naming the line of a bad item, and for a table without
// notes or longer than kMaxTuneNotes.
inline constexpr size_t kMaxTuneNotes = 4096;
TTune ParseTuneTable(std::string_view text);

// A Standard MIDI File (format 0, one track) playing Tune.
std::string TuneMidiFile(const TTune& tune);

// The note tables the program carries, by resource name ("AGRACEMIDI",
// "ITISWELLMIDI", "SWEETHOURMIDI").
std::vector<std::string> TuneResourceNames();
// The table's text; raises ETuneError "Resource <name> not found" for an
// unknown name.
std::string TuneTableText(std::string_view resourceName);
// The tune resource as a Standard MIDI File.
std::string TuneResource(std::string_view resourceName);

// The first of Debian's General MIDI soundfonts that exists, else empty.
std::string DefaultSoundFont();

// Plays one MIDI file at a time, like a media player: Open names the file,
// Play starts it, Stop halts it, Rewind goes back to its start.
class TTunePlayer {
 public:
  // SoundFont empty: DefaultSoundFont().
  explicit TTunePlayer(std::string soundFont = {});
  virtual ~TTunePlayer();
  TTunePlayer(const TTunePlayer&) = delete;
  TTunePlayer& operator=(const TTunePlayer&) = delete;

  std::string FileName;

  // Whether sound can be made (a soundfont loaded, an audio device open);
  // tried on the first Open.
  virtual bool Available();
  virtual void Close();
  // Opens FileName. Raises ETuneError when no sound can be made, and when
  // FileName is not a readable MIDI file.
  virtual void Open();
  // Raises ETuneError when no tune is open or it cannot be started.
  virtual void Play();
  virtual void Stop();
  virtual void Rewind();
  virtual bool Playing() const;

 private:
  struct Synth;
  void StartSynth();

  std::string sound_font_;
  bool tried_ = false;
  std::unique_ptr<Synth> synth_;
  bool playing_ = false;
};

}  // namespace orisonary
