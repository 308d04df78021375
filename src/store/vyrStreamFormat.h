// TvyrCustomStreamFormat: the base of the table stream formats. A table
// drives it: a save runs BeforeSave, Save, AfterSave; a load BeforeLoad,
// Load, AfterLoad (TvyrCustomMemTable::SaveToStreamWithFormat and
// LoadFromStreamWithFormat). The base owns everything that does not depend
// on the bytes: the flag sets, the field maps, the table switches turned off
// and restored around the operation, progress, the user events, and the
// routing of the whole serialized stream through OnCompress / OnDeCompress.
// SaveDef, SaveData, LoadDef and LoadData do nothing here; a byte format
// (TvyrCustomBinaryStreamFormat) fills them.
//
// Between a before-step and its after-step the table's controls are
// detached (unless a save says it may leave them) and its record store is
// locked. The after-steps undo exactly what
// the before-step did, also when the before-step stopped half-way, so a
// failing operation always leaves the table as it found it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/DbTypes.h"
#include "store/vyrMemTable.h"

namespace orisonary {

class TDataSet;
class TStream;

// Flag sets: bits of one enumeration each.
enum TvyrStreamFlagData : unsigned { sfSaveData = 1, sfLoadData = 2 };
enum TvyrStreamFlagCalculated : unsigned { sfSaveCalculated = 1, sfLoadCalculated = 2 };
enum TvyrStreamFlagLookup : unsigned { sfSaveLookup = 1, sfLoadLookup = 2 };
enum TvyrStreamFlagNonVisible : unsigned { sfSaveNonVisible = 1, sfLoadNonVisible = 2 };
enum TvyrStreamFlagBlobs : unsigned { sfSaveBlobs = 1, sfLoadBlobs = 2 };
enum TvyrStreamFlagDef : unsigned { sfSaveDef = 1, sfLoadDef = 2 };
enum TvyrStreamFlagIndexDef : unsigned { sfSaveIndexDef = 1, sfLoadIndexDef = 2 };
enum TvyrStreamFlagFiltered : unsigned { sfSaveFiltered = 1 };
enum TvyrStreamFlagIgnoreRange : unsigned { sfSaveIgnoreRange = 1 };
enum TvyrStreamFlagIgnoreMasterDetail : unsigned { sfSaveIgnoreMasterDetail = 1 };
enum TvyrStreamFlagDeltas : unsigned { sfSaveDeltas = 1, sfLoadDeltas = 2 };
enum TvyrStreamFlagDontFilterDeltas : unsigned { sfSaveDontFilterDeltas = 1 };
enum TvyrStreamFlagAppend : unsigned { sfSaveAppend = 1, sfSaveInsert = 2 };
enum TvyrStreamFlagFieldKind : unsigned { sfSaveFieldKind = 1, sfLoadFieldKind = 2 };
enum TvyrStreamFlagFromStart : unsigned { sfLoadFromStart = 1 };
using TvyrStreamFlagsData = unsigned;
using TvyrStreamFlagsCalculated = unsigned;
using TvyrStreamFlagsLookup = unsigned;
using TvyrStreamFlagsNonVisible = unsigned;
using TvyrStreamFlagsBlobs = unsigned;
using TvyrStreamFlagsDef = unsigned;
using TvyrStreamFlagsIndexDef = unsigned;
using TvyrStreamFlagsFiltered = unsigned;
using TvyrStreamFlagsIgnoreRange = unsigned;
using TvyrStreamFlagsIgnoreMasterDetail = unsigned;
using TvyrStreamFlagsDeltas = unsigned;
using TvyrStreamFlagsDontFilterDeltas = unsigned;
using TvyrStreamFlagsAppend = unsigned;
using TvyrStreamFlagsFieldKind = unsigned;
using TvyrStreamFlagsFromStart = unsigned;

// A component: tables refer to it by reference and forget it when it goes.
class TvyrCustomStreamFormat : public TComponent {
 public:
  using TNotifyEvent = std::function<void(TvyrCustomStreamFormat& sender)>;

  TvyrCustomStreamFormat() = default;
  ~TvyrCustomStreamFormat() override;
  std::string ClassName() const override { return "TvyrCustomStreamFormat"; }

  // Copies the fifteen flag sets; events and the byte format's own settings stay.
  virtual void Assign(const TvyrCustomStreamFormat& source);
  virtual std::string GetVersion() const { return "1.00"; }
  std::string Version() const { return GetVersion(); }

  TvyrStreamFlagsData sfData = sfSaveData | sfLoadData;
  TvyrStreamFlagsCalculated sfCalculated = 0;
  TvyrStreamFlagsLookup sfLookup = 0;
  TvyrStreamFlagsNonVisible sfNonVisible = sfSaveNonVisible | sfLoadNonVisible;
  TvyrStreamFlagsBlobs sfBlobs = sfSaveBlobs | sfLoadBlobs;
  TvyrStreamFlagsDef sfDef = sfSaveDef | sfLoadDef;
  TvyrStreamFlagsIndexDef sfIndexDef = sfSaveIndexDef | sfLoadIndexDef;
  TvyrStreamFlagsFiltered sfFiltered = sfSaveFiltered;
  TvyrStreamFlagsIgnoreRange sfIgnoreRange = sfSaveIgnoreRange;
  TvyrStreamFlagsIgnoreMasterDetail sfIgnoreMasterDetail = sfSaveIgnoreMasterDetail;
  TvyrStreamFlagsDeltas sfDeltas = 0;
  TvyrStreamFlagsDontFilterDeltas sfDontFilterDeltas = 0;
  TvyrStreamFlagsAppend sfAppend = 0;
  TvyrStreamFlagsFieldKind sfFieldKind = sfSaveFieldKind;
  TvyrStreamFlagsFromStart sfFromStart = sfLoadFromStart;

  TvyrOnCompress OnCompress;
  TvyrOnDeCompress OnDeCompress;
  // Declares that OnDeCompress touches only its two streams and may write a
  // stream that cannot seek back, so a load runs it on a thread of its own
  // and reads the table stream as it comes (TProducedStream), instead of
  // first expanding all of it into memory. The result is the same. An
  // error OnDeCompress raises once reading has begun (a CRC found wrong at
  // the end, say) is raised by the load in place of whatever the reading
  // met, once the reading stops; the table then holds what was read, as
  // after a table stream that ends part-way.
  bool DeCompressAlongside = false;
  // Declares the same of OnCompress: a save runs it on a thread of its own,
  // reading the table stream as the save writes it (TConsumedStream), so
  // it must read Source as it comes, without seeking back or taking its
  // size before the end. The bytes are the same. An error it raises stops
  // the save at the next write.
  bool CompressAlongside = false;
  TNotifyEvent OnBeforeSave, OnAfterSave, OnBeforeLoad, OnAfterLoad;

  // Set by the table for the length of one operation.
  TStream* Stream() const { return stream_; }
  void SetStream(TStream* stream) { stream_ = stream; }
  TStream* WorkStream() const { return work_; }
  void ClearWorkStream();
  // When the work stream is expanded alongside a load: waits for the
  // expansion to end, dropping what was not read, and raises its error.
  // When it is compressed alongside a save: ends it, waits for the
  // compression to end and raises its error.
  void FinishWorkStream();

  // One entry per table field, in field order: the field's index, or -1
  // when it is left out.
  const std::vector<int32_t>& SaveFieldMap() const { return save_map_; }
  const std::vector<int32_t>& LoadFieldMap() const { return load_map_; }
  virtual void BuildSaveFieldMap(TDataSet& dataSet);
  // Flag: False from BeforeLoad, True from Load; passed on.
  virtual void BuildLoadFieldMap(TDataSet& dataSet, bool flag);
  virtual void ListFieldNames(TDataSet& dataSet, std::vector<std::string>& list, bool flag);
  // Maps a stored field to a table field; the base leaves Index alone.
  virtual void MatchLoadField(TDataSet& dataSet, const std::string& name, bool flag, int& index);

  // Whether a save of Table with this format detaches the table's controls
  // while it runs (attached again, they show the record anew): when it
  // switches off a filter, range or master-detail link that moves the
  // table, or cannot leave them attached.
  bool SaveDetachesControls(TvyrCustomMemTable& table) const;
  virtual void BeforeSave(TvyrCustomMemTable& table);
  virtual void Save(TvyrCustomMemTable& table);
  virtual void AfterSave(TvyrCustomMemTable& table);
  virtual void BeforeLoad(TvyrCustomMemTable& table);
  virtual void Load(TvyrCustomMemTable& table);
  virtual void AfterLoad(TvyrCustomMemTable& table);

  virtual void SaveDef(TvyrCustomMemTable&) {}
  virtual void SaveData(TvyrCustomMemTable&) {}
  virtual void LoadDef(TvyrCustomMemTable&) {}
  virtual void LoadData(TvyrCustomMemTable&) {}

 protected:
  // Whether a save that switches nothing (filter, range, master-detail
  // link) may leave the table's controls attached, and so spare them the
  // refresh that follows their detaching: only when nothing that runs
  // during the save could show them a record or move the table. The base
  // does not know; it detaches them.
  virtual bool LeavesControlsAttached(const TvyrCustomMemTable&) const { return false; }

 private:
  // What a before-step changed, so that the after-step undoes that and no more.
  struct TTableSwitches {
    bool controlsDisabled = false;
    bool locked = false;
    bool filterSwitched = false;
    bool wasFiltered = false;
    bool masterSwitched = false;
    bool rangeSwitched = false;
    bool persistent = false;
    bool enableIndexes = true;
    bool indexesSwitched = false;
    bool checksSuspended = false;
    bool persistentSwitched = false;
    bool positioned = false;
    TBookmark bookmark;
  };
  void OpenWorkStreamForSave(TvyrCustomMemTable& table);
  void OpenWorkStreamForLoad(TvyrCustomMemTable& table);
  void RestoreAfterSave(TvyrCustomMemTable& table);
  void RestoreAfterLoad(TvyrCustomMemTable& table);

  TStream* stream_ = nullptr;
  TStream* work_ = nullptr;
  std::unique_ptr<TStream> own_work_;
  TTableSwitches switches_;
  std::vector<int32_t> save_map_;
  std::vector<int32_t> load_map_;
};

}  // namespace orisonary
