#include "controls/RtfParser.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "controls/RtfCodePages.h"

namespace orisonary {

namespace {

// Where the text of a group goes.
enum class TDest : uint8_t {
  dNormal,             // document text
  dSkip,               // read past: unknown or unwanted destinations
  dFontTable,          // \fonttbl: font names and charsets
  dColorTable,         // \colortbl: \red \green \blue entries
  dListTable,          // \listtable: list definitions and their levels
  dListOverrideTable,  // \listoverridetable: \ls numbers to list ids
  dPn,                 // {\*\pn ...}: bullet or numbering of the paragraph
  dUpr,                // \upr: ANSI text and its Unicode twin \ud
  dUprAnsi,            // the ANSI half of \upr, skipped unless it is \ud
};

enum class TKw : uint8_t {
  kSkipDest, kFontTable, kColorTable, kListTable, kListOverrideTable, kPn, kUpr, kUd,
  kAnsi, kMac, kPc, kPca, kAnsiCpg, kDeff,
  kF, kFcharset, kCpg, kRed, kGreen, kBlue,
  kList, kListLevel, kLevelNfc, kListId, kListOverride, kLs, kIlvl,
  kPnLvlBlt, kPnLvlBody, kPnLvl, kPnNumber,
  kPlain, kB, kI, kUl, kUlNone, kStrike, kFs, kCf, kUc, kU, kDbch, kLoch, kAfs,
  kPard, kAlign, kLi, kRi, kFi, kSb, kSa,
  kPar, kCell, kRow, kChar, kBin,
};

struct TKeyword {
  TKw kw;
  // kChar: the character; kAlign: the alignment; kPnNumber: the style.
  char16_t value = 0;
  // May follow \* (a destination this parser knows).
  bool starDestination = false;
};

using TKeywordTable = std::unordered_map<std::string_view, TKeyword>;

const TKeywordTable& Keywords() {
  static const TKeywordTable table = [] {
    TKeywordTable t;
    for (std::string_view skip :
         {"stylesheet", "info", "pict", "object", "objdata", "header", "headerl", "headerr", "headerf",
          "footer", "footerl", "footerr", "footerf", "footnote", "annotation", "fldinst", "themedata",
          "colorschememapping", "datastore", "latentstyles", "filetbl", "revtbl", "rsidtbl", "xmlnstbl",
          "nonshppict", "shp", "shpinst", "shppict", "pntext", "listtext", "bkmkstart", "bkmkend",
          "template", "comment", "private", "txe", "xe", "tc", "rxe", "listpicture", "background",
          "userprops", "docvar", "mmathPr", "ftnsep", "ftnsepc", "aftnsep", "aftnsepc", "atnid",
          "atnauthor", "atrfstart", "atrfend", "generator", "pgdsctbl", "protusertbl", "author",
          "operator", "title", "subject", "keywords", "doccomm", "company", "falt", "panose",
          "fontemb", "fontfile", "do", "pnseclvl", "sp", "sn", "sv", "macpict", "wmetafile"})
      t.emplace(skip, TKeyword{TKw::kSkipDest});
    t["fonttbl"] = {TKw::kFontTable};
    t["colortbl"] = {TKw::kColorTable};
    t["listtable"] = {TKw::kListTable, 0, true};
    t["listoverridetable"] = {TKw::kListOverrideTable, 0, true};
    t["pn"] = {TKw::kPn, 0, true};
    t["upr"] = {TKw::kUpr};
    t["ud"] = {TKw::kUd, 0, true};
    t["ansi"] = {TKw::kAnsi};
    t["mac"] = {TKw::kMac};
    t["pc"] = {TKw::kPc};
    t["pca"] = {TKw::kPca};
    t["ansicpg"] = {TKw::kAnsiCpg};
    t["deff"] = {TKw::kDeff};
    t["f"] = {TKw::kF};
    t["fcharset"] = {TKw::kFcharset};
    t["cpg"] = {TKw::kCpg};
    t["red"] = {TKw::kRed};
    t["green"] = {TKw::kGreen};
    t["blue"] = {TKw::kBlue};
    t["list"] = {TKw::kList};
    t["listlevel"] = {TKw::kListLevel};
    t["levelnfc"] = {TKw::kLevelNfc};
    t["levelnfcn"] = {TKw::kLevelNfc};
    t["listid"] = {TKw::kListId};
    t["listoverride"] = {TKw::kListOverride};
    t["ls"] = {TKw::kLs};
    t["ilvl"] = {TKw::kIlvl};
    t["pnlvlblt"] = {TKw::kPnLvlBlt};
    t["pnlvlbody"] = {TKw::kPnLvlBody};
    t["pnlvl"] = {TKw::kPnLvl};
    t["pndec"] = {TKw::kPnNumber, static_cast<char16_t>(TRtfListStyle::lsDecimal)};
    t["pnlcltr"] = {TKw::kPnNumber, static_cast<char16_t>(TRtfListStyle::lsLowerAlpha)};
    t["pnucltr"] = {TKw::kPnNumber, static_cast<char16_t>(TRtfListStyle::lsUpperAlpha)};
    t["pnlcrm"] = {TKw::kPnNumber, static_cast<char16_t>(TRtfListStyle::lsLowerRoman)};
    t["pnucrm"] = {TKw::kPnNumber, static_cast<char16_t>(TRtfListStyle::lsUpperRoman)};
    t["plain"] = {TKw::kPlain};
    t["b"] = {TKw::kB};
    t["i"] = {TKw::kI};
    for (std::string_view ul : {"ul", "uld", "uldash", "uldashd", "uldashdd", "uldb", "ulhwave", "ulldash",
                                "ulth", "ulthd", "ulthdash", "ulthdashd", "ulthdashdd", "ulthldash",
                                "ululdbwave", "ulw", "ulwave"})
      t.emplace(ul, TKeyword{TKw::kUl});
    t["ulnone"] = {TKw::kUlNone};
    t["strike"] = {TKw::kStrike};
    t["striked"] = {TKw::kStrike};
    t["fs"] = {TKw::kFs};
    t["dbch"] = {TKw::kDbch};
    t["loch"] = {TKw::kLoch};
    t["hich"] = {TKw::kLoch};
    t["afs"] = {TKw::kAfs};
    t["cf"] = {TKw::kCf};
    t["uc"] = {TKw::kUc};
    t["u"] = {TKw::kU};
    t["pard"] = {TKw::kPard};
    t["ql"] = {TKw::kAlign, static_cast<char16_t>(TRtfAlignment::raLeft)};
    t["qc"] = {TKw::kAlign, static_cast<char16_t>(TRtfAlignment::raCenter)};
    t["qr"] = {TKw::kAlign, static_cast<char16_t>(TRtfAlignment::raRight)};
    t["qj"] = {TKw::kAlign, static_cast<char16_t>(TRtfAlignment::raJustify)};
    t["qd"] = {TKw::kAlign, static_cast<char16_t>(TRtfAlignment::raJustify)};
    t["li"] = {TKw::kLi};
    t["ri"] = {TKw::kRi};
    t["fi"] = {TKw::kFi};
    t["sb"] = {TKw::kSb};
    t["sa"] = {TKw::kSa};
    for (std::string_view par : {"par", "sect", "page"}) t.emplace(par, TKeyword{TKw::kPar});
    t["cell"] = {TKw::kCell};
    t["nestcell"] = {TKw::kCell};
    t["row"] = {TKw::kRow};
    t["nestrow"] = {TKw::kRow};
    t["line"] = {TKw::kChar, 0x2028};
    t["tab"] = {TKw::kChar, u'\t'};
    t["emdash"] = {TKw::kChar, 0x2014};
    t["endash"] = {TKw::kChar, 0x2013};
    t["emspace"] = {TKw::kChar, 0x2003};
    t["enspace"] = {TKw::kChar, 0x2002};
    t["qmspace"] = {TKw::kChar, 0x2005};
    t["bullet"] = {TKw::kChar, 0x2022};
    t["lquote"] = {TKw::kChar, 0x2018};
    t["rquote"] = {TKw::kChar, 0x2019};
    t["ldblquote"] = {TKw::kChar, 0x201C};
    t["rdblquote"] = {TKw::kChar, 0x201D};
    t["zwj"] = {TKw::kChar, 0x200D};
    t["zwnj"] = {TKw::kChar, 0x200C};
    t["bin"] = {TKw::kBin};
    return t;
  }();
  return table;
}

// Clamps of numbers read from a file: wide enough for any real document.
constexpr int kMaxTwips = 31680;       // 22 inches, the widest page Word allows
constexpr int kMaxHalfPoints = 3276;   // 1638 points
constexpr int kMaxListLevel = 8;       // levels 0..8
constexpr qsizetype kMaxFontName = 256;  // characters kept of a font name

int Clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

enum class TPnKind : uint8_t { pkNone, pkBullet, pkNumbered };

struct TCharState {
  int font = -1;  // RTF font number; -1: the document's default font (\deff)
  int color = 0;  // colour table index
  int halfPoints = 24;
  // \dbch: the text that follows is double-byte (East Asian); an \afs given
  // then is the size of such text (-1: none given, \fs holds for it too).
  bool dbch = false;
  int dbchHalfPoints = -1;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
};

// Characters of the East Asian scripts, the ones a double-byte size applies
// to: Hangul Jamo, CJK radicals to Yi, Hangul syllables, compatibility
// ideographs and forms, half- and full-width forms.
bool IsEastAsian(char16_t ch) {
  return (ch >= 0x1100 && ch <= 0x11FF) || (ch >= 0x2E80 && ch <= 0xA4CF) || (ch >= 0xAC00 && ch <= 0xD7AF) ||
         (ch >= 0xF900 && ch <= 0xFAFF) || (ch >= 0xFE30 && ch <= 0xFE4F) || (ch >= 0xFF00 && ch <= 0xFFEF);
}

// The character state that decides a run's format, as plain integers.
struct TCharKey {
  int font = -1;
  int color = 0;
  int halfPoints = 24;
  int dbchHalfPoints = -1;
  int flags = 0;
  bool operator==(const TCharKey&) const = default;
};

struct TParaState {
  TRtfParaFormat format;
  int ls = 0;  // \ls list override number, 0: none
  TPnKind pn = TPnKind::pkNone;
  TRtfListStyle pnNumber = TRtfListStyle::lsDecimal;
};

struct TGroup {
  TDest dest = TDest::dNormal;
  TDest uprOuter = TDest::dNormal;  // destination \ud text goes to
  int uc = 1;                        // bytes of fallback after \uN
  TCharState chr;
  TParaState para;
};

struct TFont {
  QString name;
  int charset = 0;
  int cpg = 0;
  bool resolved = false;
  const TRtfCodePage* page = nullptr;
};

struct TListDef {
  std::vector<TRtfListStyle> levels;
};

TRtfListStyle ListStyleOfNfc(int nfc) {
  switch (nfc) {
    case 0: return TRtfListStyle::lsDecimal;
    case 1: return TRtfListStyle::lsUpperRoman;
    case 2: return TRtfListStyle::lsLowerRoman;
    case 3: return TRtfListStyle::lsUpperAlpha;
    case 4: return TRtfListStyle::lsLowerAlpha;
    case 255: return TRtfListStyle::lsNone;
    default: return TRtfListStyle::lsBullet;  // 23 and the picture bullets
  }
}

bool IsPlainAscii(unsigned char c) { return c >= 0x20 && c < 0x7F && c != '\\' && c != '{' && c != '}'; }

class TRtfParser {
 public:
  TRtfParser(std::string_view input, TRtfSink& sink)
      : in_(reinterpret_cast<const unsigned char*>(input.data())), end_(input.size()), sink_(sink) {
    stack_.reserve(32);
    stack_.emplace_back();
  }

  void Run();

 private:
  TGroup& Top() { return stack_.back(); }

  void PushGroup();
  void PopGroup();
  void ControlSequence();
  void ControlWord(std::string_view name, bool hasParam, int param);
  void Keyword(const TKeyword& k, bool hasParam, int param);
  void BodyKeyword(const TKeyword& k, bool hasParam, int param);
  void TextRun();
  void TextByte(unsigned char b);
  void SkipBinary(int length);

  void Refresh();
  void TablesChanged() {
    ++tables_;
    dirty_ = true;
  }
  int FormatId(const TCharKey& key);
  void AppendChar(char16_t ch);
  void DecodePending();
  void FlushRun();
  void ParagraphEnd();
  void Finish();
  TRtfParaFormat ResolvePara();
  const TRtfCodePage* PageOf(TFont& font);
  void FlushFontNameBytes();
  void CommitFontName();
  void CommitColor();

  const unsigned char* in_;
  size_t end_;
  size_t pos_ = 0;
  TRtfSink& sink_;
  bool stop_ = false;
  bool finished_ = false;

  std::vector<TGroup> stack_;  // stack_[0]: outside every group
  int overflow_ = 0;           // groups opened beyond kRtfMaxGroupDepth
  bool star_ = false;          // \* seen, waiting for its control word
  int skip_ = 0;               // fallback characters left to skip after \uN

  const TRtfCodePage* docPage_ = TRtfCodePage::Ansi();
  int deff_ = 0;
  std::unordered_map<int, TFont> fonts_;
  int fontEntry_ = -1;  // font number of the font table entry being read
  std::string fontNameBytes_;  // 8-bit part of the name, not yet decoded
  QString fontName_;
  std::vector<QColor> colors_;
  int red_ = 0, green_ = 0, blue_ = 0;
  bool colorSeen_ = false;
  std::vector<TListDef> lists_;
  std::unordered_map<int, size_t> listById_;
  std::unordered_map<int, int> listOfOverride_;  // \ls -> \listid
  int overrideListId_ = 0;

  // The run being collected: its text, all in CurFormat_.
  bool dirty_ = true;  // the group state may have changed since the run's format was found
  uint32_t tables_ = 0;  // changes of the font and colour tables and the document's code page
  // The character states met so far, each with the number of its format:
  // runs switch among a handful, and a state is matched as plain integers.
  std::vector<std::pair<TCharKey, int>> keys_;
  static constexpr size_t kMaxKeys = 32;
  uint32_t keysTables_ = 0;     // tables_ when keys_ was filled
  std::vector<TRtfCharFormat> formats_;  // by format number
  TCharKey curKey_;             // state of the run being collected
  uint32_t curTables_ = UINT32_MAX;
  int curId_ = -1;              // its format
  int curEastId_ = -1;          // format of its East Asian characters, -1: curId_'s
  TRtfCharFormat curFormat_;
  bool paragraphHasText_ = false;  // text went to the sink since the last paragraph end
  const TRtfCodePage* page_ = TRtfCodePage::Ansi();
  QString run_;
  std::string pending_;  // bytes of a double-byte page awaiting decoding
  const TRtfCodePage* pendingPage_ = nullptr;
};

void TRtfParser::Run() {
  while (pos_ < end_ && !stop_) {
    unsigned char c = in_[pos_];
    switch (c) {
      case '{': ++pos_; PushGroup(); break;
      case '}': ++pos_; PopGroup(); break;
      case '\\': ++pos_; ControlSequence(); break;
      case '\r': case '\n': ++pos_; break;
      default: TextRun(); break;
    }
  }
  Finish();
}

void TRtfParser::PushGroup() {
  skip_ = 0;
  star_ = false;
  if (static_cast<int>(stack_.size()) > kRtfMaxGroupDepth) {
    ++overflow_;
    return;
  }
  TGroup child = Top();
  if (child.dest == TDest::dUpr) child.dest = TDest::dUprAnsi;
  stack_.push_back(std::move(child));
}

void TRtfParser::PopGroup() {
  skip_ = 0;
  star_ = false;
  if (overflow_ > 0) {
    --overflow_;
    return;
  }
  if (stack_.size() == 1) return;  // a stray closing brace
  TGroup& closing = Top();
  if (closing.dest == TDest::dFontTable) CommitFontName();
  if (stack_.size() == 2) {
    // The outermost group closes: the document ends with its state.
    Finish();
    stop_ = true;
    return;
  }
  if (closing.dest == TDest::dPn) {
    TParaState& parent = stack_[stack_.size() - 2].para;
    parent.pn = closing.para.pn;
    parent.pnNumber = closing.para.pnNumber;
    parent.format.listLevel = closing.para.format.listLevel;
  }
  stack_.pop_back();
  dirty_ = true;
}

void TRtfParser::ControlSequence() {
  if (pos_ >= end_) return;
  unsigned char c = in_[pos_];
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
    size_t start = pos_;
    while (pos_ < end_ && ((in_[pos_] >= 'a' && in_[pos_] <= 'z') || (in_[pos_] >= 'A' && in_[pos_] <= 'Z'))) ++pos_;
    std::string_view name(reinterpret_cast<const char*>(in_ + start), pos_ - start);
    bool negative = false;
    if (pos_ < end_ && in_[pos_] == '-' && pos_ + 1 < end_ && in_[pos_ + 1] >= '0' && in_[pos_ + 1] <= '9') {
      negative = true;
      ++pos_;
    }
    bool hasParam = false;
    int64_t value = 0;
    while (pos_ < end_ && in_[pos_] >= '0' && in_[pos_] <= '9') {
      hasParam = true;
      if (value < 10'000'000'000) value = value * 10 + (in_[pos_] - '0');
      ++pos_;
    }
    if (negative) value = -value;
    int param = static_cast<int>(std::clamp<int64_t>(value, INT32_MIN + 1, INT32_MAX));
    if (pos_ < end_ && in_[pos_] == ' ') ++pos_;
    ControlWord(name, hasParam, param);
    return;
  }
  ++pos_;
  star_ = c == '*';
  if (star_) return;
  if (c == '\'') {
    int value = 0;
    int digits = 0;
    while (digits < 2 && pos_ < end_) {
      unsigned char h = in_[pos_];
      int v = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
      if (v < 0) break;
      value = value * 16 + v;
      ++digits;
      ++pos_;
    }
    if (digits == 2) TextByte(static_cast<unsigned char>(value));
    return;
  }
  if (c == '\\' || c == '{' || c == '}') {
    TextByte(c);
    return;
  }
  if (Top().dest == TDest::dFontTable) {
    // Names may hold the special characters too.
    char16_t ch = c == '~' ? 0x00A0 : c == '-' ? 0x00AD : c == '_' ? 0x2011 : 0;
    if (ch == 0) return;
    if (skip_ > 0) {
      --skip_;
      return;
    }
    FlushFontNameBytes();
    if (fontName_.size() < kMaxFontName) fontName_.append(QChar(ch));
    return;
  }
  if (Top().dest != TDest::dNormal) return;
  if (skip_ > 0) {
    --skip_;
    return;
  }
  switch (c) {
    case '~': AppendChar(0x00A0); break;
    case '-': AppendChar(0x00AD); break;
    case '_': AppendChar(0x2011); break;
    case '\r': case '\n': ParagraphEnd(); break;
    default: break;  // \| \: and unknown symbols
  }
}

void TRtfParser::ControlWord(std::string_view name, bool hasParam, int param) {
  const TKeywordTable& table = Keywords();
  auto it = table.find(name);
  if (it != table.end() && it->second.kw == TKw::kBin) {
    SkipBinary(hasParam ? param : 0);
    return;
  }
  if (star_) {
    star_ = false;
    if (it == table.end() || !it->second.starDestination) {
      Top().dest = TDest::dSkip;
      return;
    }
  }
  if (it == table.end()) {
    if (Top().dest == TDest::dNormal && skip_ > 0) --skip_;
    return;
  }
  Keyword(it->second, hasParam, param);
}

void TRtfParser::SkipBinary(int length) {
  size_t n = length > 0 ? static_cast<size_t>(length) : 0;
  pos_ += std::min(n, end_ - pos_);
  if (Top().dest == TDest::dNormal && skip_ > 0) --skip_;
}

void TRtfParser::Keyword(const TKeyword& k, bool hasParam, int param) {
  TGroup& g = Top();
  switch (g.dest) {
    case TDest::dSkip:
      return;
    case TDest::dUprAnsi:
      if (k.kw == TKw::kUd) g.dest = g.uprOuter;
      return;
    case TDest::dNormal:
      if (skip_ > 0) {
        --skip_;
        return;
      }
      BodyKeyword(k, hasParam, param);
      return;
    case TDest::dFontTable:
      if (k.kw == TKw::kF) {
        CommitFontName();
        fontEntry_ = param;
        fonts_[param] = TFont();
      } else if (k.kw == TKw::kFcharset && fonts_.count(fontEntry_)) {
        fonts_[fontEntry_].charset = param;
      } else if (k.kw == TKw::kCpg && fonts_.count(fontEntry_)) {
        fonts_[fontEntry_].cpg = param;
      } else if (k.kw == TKw::kU) {
        // Names outside the code page come as \uN with fallback bytes.
        FlushFontNameBytes();
        if (fontName_.size() < kMaxFontName)
          fontName_.append(QChar(static_cast<char16_t>(static_cast<uint32_t>(param) & 0xFFFF)));
        skip_ = g.uc;
      } else if (k.kw == TKw::kSkipDest) {
        g.dest = TDest::dSkip;
      }
      return;
    case TDest::dColorTable:
      if (k.kw == TKw::kRed) red_ = Clamp(param, 0, 255), colorSeen_ = true;
      if (k.kw == TKw::kGreen) green_ = Clamp(param, 0, 255), colorSeen_ = true;
      if (k.kw == TKw::kBlue) blue_ = Clamp(param, 0, 255), colorSeen_ = true;
      return;
    case TDest::dListTable:
      if (k.kw == TKw::kList) {
        lists_.emplace_back();
      } else if (k.kw == TKw::kListLevel && !lists_.empty() && lists_.back().levels.size() <= kMaxListLevel) {
        lists_.back().levels.push_back(TRtfListStyle::lsBullet);
      } else if (k.kw == TKw::kLevelNfc && !lists_.empty() && !lists_.back().levels.empty()) {
        lists_.back().levels.back() = ListStyleOfNfc(param);
      } else if (k.kw == TKw::kListId && !lists_.empty()) {
        listById_[param] = lists_.size() - 1;
      } else if (k.kw == TKw::kSkipDest) {
        g.dest = TDest::dSkip;
      }
      return;
    case TDest::dListOverrideTable:
      if (k.kw == TKw::kListOverride) overrideListId_ = 0;
      if (k.kw == TKw::kListId) overrideListId_ = param;
      if (k.kw == TKw::kLs) listOfOverride_[param] = overrideListId_;
      if (k.kw == TKw::kSkipDest) g.dest = TDest::dSkip;
      return;
    case TDest::dPn:
      if (k.kw == TKw::kPnLvlBlt) {
        g.para.pn = TPnKind::pkBullet;
        g.para.format.listLevel = 0;
      } else if (k.kw == TKw::kPnLvlBody) {
        g.para.pn = TPnKind::pkNumbered;
        g.para.format.listLevel = 0;
      } else if (k.kw == TKw::kPnLvl) {
        g.para.pn = TPnKind::pkNumbered;
        g.para.format.listLevel = Clamp(param - 1, 0, kMaxListLevel);
      } else if (k.kw == TKw::kPnNumber) {
        g.para.pnNumber = static_cast<TRtfListStyle>(k.value);
      }
      return;
    case TDest::dUpr:
      return;
  }
}

void TRtfParser::BodyKeyword(const TKeyword& k, bool hasParam, int param) {
  TGroup& g = Top();
  TCharState& c = g.chr;
  TRtfParaFormat& p = g.para.format;
  bool on = !hasParam || param != 0;
  switch (k.kw) {
    case TKw::kSkipDest: g.dest = TDest::dSkip; break;
    case TKw::kFontTable: g.dest = TDest::dFontTable; fontEntry_ = -1; fontNameBytes_.clear(); fontName_.clear(); break;
    case TKw::kColorTable: g.dest = TDest::dColorTable; colorSeen_ = false; red_ = green_ = blue_ = 0; break;
    case TKw::kListTable: g.dest = TDest::dListTable; break;
    case TKw::kListOverrideTable: g.dest = TDest::dListOverrideTable; break;
    case TKw::kPn: g.dest = TDest::dPn; break;
    case TKw::kUpr: g.uprOuter = g.dest; g.dest = TDest::dUpr; break;
    case TKw::kAnsi: docPage_ = TRtfCodePage::Ansi(); TablesChanged(); break;
    case TKw::kMac: case TKw::kPc: case TKw::kPca: case TKw::kAnsiCpg: {
      int number = k.kw == TKw::kMac ? 10000 : k.kw == TKw::kPc ? 437 : k.kw == TKw::kPca ? 850 : param;
      if (const TRtfCodePage* page = TRtfCodePage::Get(number)) docPage_ = page;
      TablesChanged();
      break;
    }
    case TKw::kDeff: deff_ = param; dirty_ = true; break;
    case TKw::kF: c.font = param; dirty_ = true; break;
    case TKw::kPlain: c = TCharState(); dirty_ = true; break;
    case TKw::kB: c.bold = on; dirty_ = true; break;
    case TKw::kI: c.italic = on; dirty_ = true; break;
    case TKw::kUl: c.underline = on; dirty_ = true; break;
    case TKw::kUlNone: c.underline = false; dirty_ = true; break;
    case TKw::kStrike: c.strike = on; dirty_ = true; break;
    case TKw::kFs: c.halfPoints = hasParam && param > 0 ? std::min(param, kMaxHalfPoints) : 24; dirty_ = true; break;
    case TKw::kDbch: c.dbch = true; break;
    case TKw::kLoch: c.dbch = false; break;
    case TKw::kAfs:
      if (c.dbch) {
        c.dbchHalfPoints = hasParam && param > 0 ? std::min(param, kMaxHalfPoints) : 24;
        dirty_ = true;
      }
      break;
    case TKw::kCf: c.color = std::max(param, 0); dirty_ = true; break;
    case TKw::kUc: g.uc = Clamp(param, 0, 1000); break;
    case TKw::kU: {
      char16_t ch = static_cast<char16_t>(static_cast<uint32_t>(param) & 0xFFFF);
      AppendChar(ch);
      skip_ = g.uc;
      break;
    }
    case TKw::kPard: g.para = TParaState(); break;
    case TKw::kAlign: p.alignment = static_cast<TRtfAlignment>(k.value); break;
    case TKw::kLi: p.leftIndent = Clamp(param, -kMaxTwips, kMaxTwips); break;
    case TKw::kRi: p.rightIndent = Clamp(param, -kMaxTwips, kMaxTwips); break;
    case TKw::kFi: p.firstIndent = Clamp(param, -kMaxTwips, kMaxTwips); break;
    case TKw::kSb: p.spaceBefore = Clamp(param, 0, kMaxTwips); break;
    case TKw::kSa: p.spaceAfter = Clamp(param, 0, kMaxTwips); break;
    case TKw::kLs: g.para.ls = std::max(param, 0); break;
    case TKw::kIlvl: p.listLevel = Clamp(param, 0, kMaxListLevel); break;
    case TKw::kPar: ParagraphEnd(); break;
    // A table's cells are paragraphs of their own, so that their text stays
    // apart through a write; the row's end closes a cell left open.
    case TKw::kCell: ParagraphEnd(); break;
    case TKw::kRow:
      DecodePending();
      if (paragraphHasText_ || !run_.isEmpty()) ParagraphEnd();
      break;
    case TKw::kChar: AppendChar(k.value); break;
    default: break;  // list and pn words outside their destinations
  }
}

void TRtfParser::TextRun() {
  TGroup& g = Top();
  if (g.dest == TDest::dNormal && skip_ == 0) {
    Refresh();
    if (page_->AsciiCompatible() && IsPlainAscii(in_[pos_])) {
      DecodePending();
      size_t start = pos_;
      while (pos_ < end_ && IsPlainAscii(in_[pos_])) ++pos_;
      run_.append(QLatin1StringView(reinterpret_cast<const char*>(in_ + start), static_cast<qsizetype>(pos_ - start)));
      return;
    }
  }
  unsigned char b = in_[pos_++];
  if (b == '\t') {
    if (g.dest == TDest::dNormal && skip_ == 0) AppendChar(u'\t');
    else if (skip_ > 0) --skip_;
    return;
  }
  TextByte(b);
}

void TRtfParser::TextByte(unsigned char b) {
  TGroup& g = Top();
  switch (g.dest) {
    case TDest::dNormal:
      if (skip_ > 0) {
        --skip_;
        return;
      }
      Refresh();
      // Trail bytes of the double-byte pages are 40 and above, so control
      // bytes are single characters there too.
      if (page_->DoubleByte() && b >= 0x20) {
        if (pendingPage_ != page_) DecodePending();
        pendingPage_ = page_;
        pending_.push_back(static_cast<char>(b));
      } else {
        AppendChar(page_->Single(b));
      }
      return;
    case TDest::dFontTable:
      if (b == ';') CommitFontName();
      else if (skip_ > 0) --skip_;
      else if (fontNameBytes_.size() + static_cast<size_t>(fontName_.size()) < kMaxFontName) fontNameBytes_.push_back(static_cast<char>(b));
      return;
    case TDest::dColorTable:
      if (b == ';') CommitColor();
      return;
    default:
      return;
  }
}

void TRtfParser::FlushFontNameBytes() {
  docPage_->Decode(reinterpret_cast<const unsigned char*>(fontNameBytes_.data()), fontNameBytes_.size(), fontName_);
  fontNameBytes_.clear();
}

// A font name as the document keeps it: control characters (NUL and the
// like, which no font name holds and a writer cannot give back) are
// dropped here, once; blanks around the name are not part of it.
QString CleanFontName(const QString& raw) {
  bool clean = raw.isEmpty() || (raw.front() != u' ' && raw.back() != u' ');
  for (qsizetype i = 0; i < raw.size() && clean; ++i) clean = raw[i].category() != QChar::Other_Control;
  if (clean) return raw;
  QString name;
  name.reserve(raw.size());
  for (QChar ch : raw)
    if (ch.category() != QChar::Other_Control) name.append(ch);
  qsizetype begin = 0, end = name.size();
  while (begin < end && name[begin] == u' ') ++begin;
  while (end > begin && name[end - 1] == u' ') --end;
  return name.mid(begin, end - begin);
}

void TRtfParser::CommitFontName() {
  FlushFontNameBytes();
  auto it = fonts_.find(fontEntry_);
  if (it != fonts_.end() && !fontName_.isEmpty()) {
    it->second.name = CleanFontName(fontName_);
    it->second.resolved = false;
  }
  fontName_.clear();
  TablesChanged();
}

void TRtfParser::CommitColor() {
  colors_.push_back(colorSeen_ ? QColor(red_, green_, blue_) : QColor());
  red_ = green_ = blue_ = 0;
  colorSeen_ = false;
  TablesChanged();
}

const TRtfCodePage* TRtfParser::PageOf(TFont& font) {
  if (!font.resolved) {
    font.resolved = true;
    int number = font.cpg > 0 ? font.cpg : CodePageOfCharset(font.charset);
    if (number == 2) {
      font.page = font.name.compare(u"Symbol", Qt::CaseInsensitive) == 0 ? TRtfCodePage::Symbol()
                                                                        : TRtfCodePage::SymbolPrivateUse();
    } else {
      font.page = number > 2 ? TRtfCodePage::Get(number) : nullptr;
    }
  }
  return font.page ? font.page : docPage_;
}

// The number of the format of Key, made when first met.
int TRtfParser::FormatId(const TCharKey& key) {
  if (keysTables_ != tables_) {
    keys_.clear();  // names and colours may differ now: formats are made anew
    keysTables_ = tables_;
  }
  for (const auto& [known, id] : keys_)
    if (known == key) return id;
  // Only the last few states are looked for, so that a file with thousands
  // of them costs no more per change; one met again gets a second number.
  if (keys_.size() == kMaxKeys) keys_.erase(keys_.begin());
  TRtfCharFormat format;
  auto it = fonts_.find(key.font);
  if (it != fonts_.end()) format.fontFamily = it->second.name;
  if (key.color >= 0 && static_cast<size_t>(key.color) < colors_.size()) format.color = colors_[key.color];
  format.halfPoints = key.halfPoints;
  format.bold = key.flags & 1;
  format.italic = key.flags & 2;
  format.underline = key.flags & 4;
  format.strikeOut = key.flags & 8;
  int id = static_cast<int>(formats_.size());
  formats_.push_back(std::move(format));
  keys_.emplace_back(key, id);
  return id;
}

// Makes the run's format and Page_ match the group state, closing the
// current run when its format changes.
void TRtfParser::Refresh() {
  if (!dirty_) return;
  dirty_ = false;
  const TCharState& c = Top().chr;
  TCharKey key;
  key.font = c.font >= 0 ? c.font : deff_;
  key.color = c.color;
  key.halfPoints = c.halfPoints;
  key.dbchHalfPoints = c.dbchHalfPoints == c.halfPoints ? -1 : c.dbchHalfPoints;
  key.flags = (c.bold ? 1 : 0) | (c.italic ? 2 : 0) | (c.underline ? 4 : 0) | (c.strike ? 8 : 0);
  if (key == curKey_ && curTables_ == tables_) return;
  bool fontChanged = key.font != curKey_.font || curTables_ != tables_;
  TCharKey base = key;
  base.dbchHalfPoints = -1;
  int id = FormatId(base);
  int eastId = -1;
  if (key.dbchHalfPoints >= 0) {
    TCharKey east = base;
    east.halfPoints = key.dbchHalfPoints;
    eastId = FormatId(east);
  }
  if (id != curId_ || eastId != curEastId_) {
    FlushRun();
    curId_ = id;
    curEastId_ = eastId;
    curFormat_ = formats_[static_cast<size_t>(id)];
  }
  curKey_ = key;
  curTables_ = tables_;
  if (fontChanged) {
    auto it = fonts_.find(key.font);
    page_ = it != fonts_.end() ? PageOf(it->second) : docPage_;
  }
}

void TRtfParser::DecodePending() {
  if (pending_.empty()) return;
  pendingPage_->Decode(reinterpret_cast<const unsigned char*>(pending_.data()), pending_.size(), run_);
  pending_.clear();
}

void TRtfParser::AppendChar(char16_t ch) {
  // Characters that would break the paragraph structure of a QTextDocument
  // (paragraph and frame marks, other control characters) cannot be text:
  // line feeds become line breaks, the rest is dropped.
  if (ch == u'\r' || ch == u'\n' || ch == 0x2029) ch = 0x2028;
  if ((ch < 0x20 && ch != u'\t') || ch == 0xFDD0 || ch == 0xFDD1 || ch == 0xFFFC) return;
  Refresh();
  DecodePending();
  run_.append(QChar(ch));
}

void TRtfParser::FlushRun() {
  DecodePending();
  if (run_.isEmpty()) return;
  if (curEastId_ < 0) {
    sink_.Text(run_, curFormat_, curId_);
  } else {
    // East Asian characters take the double-byte size, the others \fs.
    const TRtfCharFormat& eastAsian = formats_[static_cast<size_t>(curEastId_)];
    qsizetype start = 0;
    while (start < run_.size() && !stop_) {
      bool east = IsEastAsian(run_[start].unicode());
      qsizetype end = start + 1;
      while (end < run_.size() && IsEastAsian(run_[end].unicode()) == east) ++end;
      QString part = QString::fromRawData(run_.constData() + start, end - start);
      if (east) sink_.Text(part, eastAsian, curEastId_);
      else sink_.Text(part, curFormat_, curId_);
      if (sink_.Done()) stop_ = true;
      start = end;
    }
  }
  run_.resize(0);
  paragraphHasText_ = true;
  if (sink_.Done()) stop_ = true;
}

TRtfParaFormat TRtfParser::ResolvePara() {
  const TParaState& p = Top().para;
  TRtfParaFormat format = p.format;
  format.list = TRtfListStyle::lsNone;
  if (p.ls > 0) {
    format.list = TRtfListStyle::lsBullet;
    auto over = listOfOverride_.find(p.ls);
    if (over != listOfOverride_.end()) {
      auto list = listById_.find(over->second);
      if (list != listById_.end()) {
        const auto& levels = lists_[list->second].levels;
        if (static_cast<size_t>(format.listLevel) < levels.size()) format.list = levels[format.listLevel];
      }
    }
  } else if (p.pn != TPnKind::pkNone) {
    format.list = p.pn == TPnKind::pkBullet ? TRtfListStyle::lsBullet : p.pnNumber;
  }
  if (format.list == TRtfListStyle::lsNone) format.listLevel = 0;
  return format;
}

void TRtfParser::ParagraphEnd() {
  Refresh();
  FlushRun();
  if (stop_) return;
  paragraphHasText_ = false;
  sink_.ParagraphEnd(ResolvePara(), curFormat_);
  if (sink_.Done()) stop_ = true;
}

void TRtfParser::Finish() {
  if (finished_) return;
  finished_ = true;
  Refresh();
  FlushRun();
  sink_.DocumentEnd(ResolvePara(), curFormat_);
}

}  // namespace

void ParseRtf(std::string_view input, TRtfSink& sink) {
  TRtfParser parser(input, sink);
  parser.Run();
}

bool IsRtf(std::string_view bytes) { return bytes.substr(0, 5) == "{\\rtf"; }

}  // namespace orisonary
