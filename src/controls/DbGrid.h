// The data-aware grid: TDbGridModel, a QAbstractTableModel over the data set
// of a data source, and TDBGrid, the QTableView that shows it with titled
// columns, alternating row colours, highlight colours and in-cell editors
// (TDbGridDelegate) for text, Boolean, date and lookup columns.
//
// The model has one row per record the data set shows (its filter
// applied), the rows of the data set's view (TDataSet::ViewCount): a row's
// values are read when the view asks for them, which it does for the rows
// it paints, and kept until the next record-set change (deDataSetChange)
// or the row's edit. A record-set change that leaves the view as it was
// (the data set moved to a bookmark, a post that kept its record's place,
// controls attached again) moves the current row and has the rows shown
// read again; one that changed it (ViewVersion) takes the view anew. A
// field change refreshes the current row. A new record being inserted shows as an extra row until it is posted
// or cancelled. Choosing a row moves the data set there; editing a cell
// edits the current record's field in the data set's buffer; moving away
// posts, as the data set does.
#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <QStringList>
#include <QStyledItemDelegate>
#include <QTableView>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "controls/DbLookupCombo.h"
#include "controls/FieldDataLink.h"
#include "platform/Colors.h"

namespace orisonary {

struct TDbGridColumn {
  std::string FieldName;
  QString Title;  // empty: the field name
  int Width = 0;  // 0: the view's default
  bool Visible = true;
  bool ReadOnly = false;
  bool TitleBold = false;
  Qt::Alignment Alignment = Qt::AlignLeft | Qt::AlignVCenter;
  QStringList PickList;  // fixed values offered in a drop-down
  // The field a title click sorts by; empty when the title does not sort.
  std::string SortField;
  // A lookup column shows LookupListField of the row of LookupSource whose
  // LookupKeyField equals the field, and offers those rows in a drop-down.
  TDataSource* LookupSource = nullptr;
  std::string LookupKeyField, LookupListField;
};

enum TDbColumnKind { ckText, ckBoolean, ckDate, ckLookup };

class TDbGridModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TDbGridModel(QObject* parent = nullptr);
  ~TDbGridModel() override;

  void SetDataSource(TDataSource* source);
  TDataSource* DataSource() const { return link_.DataSource(); }
  void SetColumns(std::vector<TDbGridColumn> columns);
  const std::vector<TDbGridColumn>& Columns() const { return columns_; }
  TDbGridColumn& Column(int index) { return columns_[static_cast<size_t>(index)]; }
  TDbColumnKind ColumnKind(int column) const;
  const TLookupList& LookupList(int column) const { return lookups_[static_cast<size_t>(column)]; }
  bool ReadOnly = false;
  TColor Color1 = clWhite, Color2 = clWhite;
  bool AlternateRowColors = true;
  // The titles' font, the grid's title row follows it: a bold title is
  // this font in bold. The view keeps it equal to its header's font, so
  // that the title row is sized and painted in one font.
  QFont TitleFont;

  // The row of the current record, -1 when there is none.
  int CurrentRow() const { return current_row_; }
  // Moves the data set to Row's record (posting a pending edit first).
  void MoveToRow(int row);
  // Takes the data set's view and lookup lists anew, forgetting the values read.
  void Reload();
  // Puts Row's record in edit state, as a cell editor opens on it: the
  // data set's state (and what follows it, such as a Post button) shows
  // the edit from the first key on. False when it cannot be edited.
  bool StartEdit(int row);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // EditRole values are texts: the field text, a date in M/d/yyyy or empty,
  // a lookup key; CheckStateRole sets a Boolean column.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 signals:
  void CurrentRowChanged(int row);
  // The row indicator (the current row's title) went from row From to row
  // To (either -1: none). Not announced as a change of the header data,
  // which has a view lay out and paint all its rows again.
  void IndicatorMoved(int from, int to);

 private:
  class TGridLink : public TDataLink {
   public:
    explicit TGridLink(TDbGridModel& owner) : owner_(owner) {}

   protected:
    void ActiveChanged() override { owner_.Reload(); }
    void DataSetChanged() override { owner_.Follow(); }
    // A scroll shows the same records with the same values.
    void DataSetScrolled(int) override { owner_.FollowCurrent(); }
    void RecordChanged(TField*) override { owner_.RefreshCurrentRow(); }
    void LayoutChanged() override { owner_.Reload(); }

   private:
    TDbGridModel& owner_;
  };
  using TValues = std::vector<QVariant>;  // per column: text, bool, or null

  TField* ColumnField(int column) const;
  // The columns' values of the record the fields read now.
  TValues ReadValues() const;
  // Row's values: the edit buffer's for the current row while it is
  // edited or inserted, else its record's, read once. REQUIRES: the data
  // set is open.
  const TValues& RowValues(int row) const;
  // The data set's view row of Row; -1 for the record being inserted.
  int ViewRowOf(int row) const;
  void ReadLookups();
  // After a record-set change: reloads when the view or the inserted row
  // changed, else has the rows read again and follows the current record.
  void Follow();
  void FollowCurrent();
  void RefreshCurrentRow();
  void SetCurrentRow(int row);
  bool WriteField(int column, const QVariant& value, int role);

  TGridLink link_{*this};
  std::vector<TDbGridColumn> columns_;
  std::vector<TFieldRef> column_fields_;
  std::vector<TLookupList> lookups_;
  // The view the rows show: its version, its rows, and the row of a record
  // being inserted (-1: none), which goes before the row it was inserted
  // at, or after the last when appended.
  uint64_t view_version_ = 0;
  int view_count_ = 0;
  int inserted_row_ = -1;
  int current_row_ = -1;
  // Values read, by row; the current row's while it is edited or inserted.
  mutable std::unordered_map<int, TValues> values_;
  TValues current_values_;
  bool reading_ = false;
};

// The in-cell editors: a drop-down for lookup and pick-list columns, a date
// edit for date columns, a line edit for text; Boolean cells toggle in place.
class TDbGridDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit TDbGridDelegate(TDbGridModel& model, QObject* parent = nullptr)
      : QStyledItemDelegate(parent), model_(model) {}

  // Every editor starts the record's edit (StartEdit); an owner's override
  // that makes editors of its own calls StartEdit too.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
  // A check box cell shows its check box only: the current cell draws no
  // focus frame around the empty text area beside it.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  bool StartEdit(const QModelIndex& index) const { return model_.StartEdit(index.row()); }

 private:
  TDbGridModel& model_;
};

class TDBGrid : public QTableView {
  Q_OBJECT
 public:
  explicit TDBGrid(QWidget* parent = nullptr);
  ~TDBGrid() override;

  TDbGridModel& Model() { return *model_; }
  void SetDataSource(TDataSource* source) { model_->SetDataSource(source); }
  void SetColumns(std::vector<TDbGridColumn> columns);
  void SetColumnVisible(int column, bool visible);
  void SetTitleBold(int column, bool bold);
  void SetReadOnly(bool readOnly) { model_->ReadOnly = readOnly; }
  // First and second row colours, used while AlternateRowColors is on.
  void SetRowColors(TColor color1, TColor color2);
  void SetAlternateRowColors(bool on);
  void SetHighlightColors(TColor highlight, TColor highlightText);
  // A title click; the owner sorts the data set when it wants to, by the
  // column's SortField.
  std::function<void(TDBGrid& sender, int column)> OnTitleBtnClick;

 protected:
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  // Tab, Shift+Tab, Ctrl+Tab and Ctrl+Shift+Tab leave the grid for the
  // next or previous control: arrows move between cells.
  void keyPressEvent(QKeyEvent* event) override;
  // The title row follows its font (FollowTitleFont), the row titles'
  // column its font and style (FitIndicatorColumn).
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FollowModel(int row);
  void RepaintIndicators(int from, int to);
  void FitIndicatorColumn();
  void FollowTitleFont();
  void ApplyColumnLayout();

  TDbGridModel* model_;
  bool following_ = false;
  // The column of the last current cell: a reset of the model (the data
  // set read again, as moving to another record may do) forgets the
  // current cell, and the grid stays in the column the user chose.
  int current_column_ = 0;
};

}  // namespace orisonary
