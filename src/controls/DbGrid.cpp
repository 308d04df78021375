/*
 * Shows a data set as a table and edits it in place. TDbGridModel maps the data set's view rows to
 * table rows, with one extra row for a record being inserted. It reads a row's values lazily into
 * a cache, except for the row being edited, whose pending values are kept apart. Reload resets the
 * whole model. Follow and FollowCurrent choose between a reset, a refresh of the current row, or
 * only moving the current-row indicator. TDbGridDelegate makes an editor for each column kind and
 * writes through setData and WriteField. TDBGrid keeps the view's current index on the model's
 * current row through CurrentRowChanged, and moves the data set when the user picks another row.
 */
#include "controls/DbGrid.h"

#include <QComboBox>
#include <QFont>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QStyle>
#include <QStyleOptionHeader>

#include <algorithm>

#include "controls/DbEdits.h"
#include "controls/MessageBoxes.h"
#include "controls/QtColors.h"
#include "platform/DateParse.h"

namespace orisonary {

namespace {

// Rows of the data set's window the grid's link asks for: enough to tell an
// appended record (the last of the window) from one inserted before others.
constexpr int kGridBufferCount = 3;

// The current row's title by the data set's state: inserting, editing,
// browsing.
const QString kIndicatorInsert = QStringLiteral("*");
const QString kIndicatorEdit = QStringLiteral("I");
const QString kIndicatorBrowse = QStringLiteral("\u25b6");

// The width a row title needs for the widest of the indicators
// (TDbGridModel::headerData), in the header's font, bold as the current
// row's title is drawn when the header highlights sections.
int IndicatorWidth(const QHeaderView& header) {
  // sizeFromContents adds the style's section margins to the text. Each indicator is measured in
  // both the plain and the bold font, and the widest result wins.
  QStyleOptionHeader option;
  option.initFrom(&header);
  option.orientation = Qt::Vertical;
  QFont bold = header.font();
  bold.setBold(true);
  int width = 0;
  for (const QFont& font : {header.font(), bold}) {
    option.fontMetrics = QFontMetrics(font);
    for (const QString& text : {kIndicatorInsert, kIndicatorEdit, kIndicatorBrowse}) {
      option.text = text;
      const QSize size = header.style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), &header);
      width = std::max(width, size.width());
    }
  }
  return width;
}

// Clears the flag at scope exit, also when an exception leaves the scope, so reading_ and
// following_ are never left set.
struct TFlagReset {
  bool& flag;
  ~TFlagReset() { flag = false; }
};

// A missing field or a null value gives an invalid QVariant, shown empty. Dates pass through
// ShownDate, so the zero date is empty as well.
QVariant FieldValue(const TField* field, TDbColumnKind kind) {
  if (!field || field->IsNull()) return QVariant();
  switch (kind) {
    case ckBoolean: return field->AsBoolean();
    case ckDate: {
      const std::optional<TDateTime> date = ShownDate(field);
      return date ? QVariant(DateText(*date)) : QVariant();
    }
    default: return FieldText(field->AsString());
  }
}

}  // namespace

// ---- TDbGridModel ----

TDbGridModel::TDbGridModel(QObject* parent) : QAbstractTableModel(parent) {
  link_.SetBufferCount(kGridBufferCount);
}

TDbGridModel::~TDbGridModel() {
  // Detaching reloads; no view may hear of it while being destroyed.
  blockSignals(true);
  // Signals are already blocked above, so the reload this detach causes reaches no view.
  link_.SetDataSource(nullptr);
}

void TDbGridModel::SetDataSource(TDataSource* source) {
  // Reload follows at once so that the rows show the new source.
  link_.SetDataSource(source);
  Reload();
}

void TDbGridModel::SetColumns(std::vector<TDbGridColumn> columns) {
  beginResetModel();
  columns_ = std::move(columns);
  column_fields_.clear();
  // One entry per column, in the same order, so one column index addresses both vectors.
  for (const TDbGridColumn& c : columns_) column_fields_.emplace_back(c.FieldName);
  values_.clear();
  view_count_ = 0;
  inserted_row_ = current_row_ = -1;
  endResetModel();
  // The reset above drops the old rows before the column count changes; Reload then reads the rows
  // for the new columns.
  Reload();
}

TField* TDbGridModel::ColumnField(int column) const {
  TDataSet* ds = link_.DataSet();
  // Null when there is no data set or the link is inactive.
  return ds && link_.Active() ? column_fields_[static_cast<size_t>(column)].FindIn(ds->Fields()) : nullptr;
}

TDbColumnKind TDbGridModel::ColumnKind(int column) const {
  const TDbGridColumn& c = columns_[static_cast<size_t>(column)];
  // A pick list or lookup source makes the column a lookup, whatever the field's type. A column
  // whose field cannot be found is plain text.
  if (c.LookupSource || !c.PickList.isEmpty()) return ckLookup;
  TField* f = ColumnField(column);
  if (!f) return ckText;
  switch (f->DataType()) {
    case ftBoolean: return ckBoolean;
    case ftDate: case ftDateTime: return ckDate;
    default: return ckText;
  }
}

TDbGridModel::TValues TDbGridModel::ReadValues() const {
  TValues values;
  // Reads the data set's current record, one value per column.
  for (int c = 0; c < columnCount(); ++c) values.push_back(FieldValue(ColumnField(c), ColumnKind(c)));
  return values;
}

int TDbGridModel::ViewRowOf(int row) const {
  // For example, with inserted_row_ = 2, rows 0 and 1 are view rows 0 and 1, row 2 is the new
  // record (−1, in no view row), and row 3 is view row 2. When nothing is being inserted, rows map
  // to themselves.
  if (inserted_row_ < 0 || row < inserted_row_) return row;
  return row == inserted_row_ ? -1 : row - 1;
}

const TDbGridModel::TValues& TDbGridModel::RowValues(int row) const {
  TDataSet* ds = link_.DataSet();
  // In edit or insert state the current row shows its pending values, not what the view row
  // stores. ds is not checked here; data checks the link before calling.
  if (row == current_row_ && (ds->State() == dsEdit || ds->State() == dsInsert)) return current_values_;
  auto found = values_.find(row);
  if (found != values_.end()) return found->second;
  // The cache entry is made before reading. A row that fails, or the inserted row, keeps it, sized
  // to the column count so that indexing by column stays in range.
  TValues& values = values_[row];
  const int viewRow = ViewRowOf(row);
  try {
    // ReadValues reads the current record, so it runs inside ReadViewRow's callback for this view
    // row.
    if (viewRow >= 0) ds->ReadViewRow(viewRow, [&] { values = ReadValues(); });
  } catch (const Exception&) {
    // A record that cannot be read shows empty.
  }
  if (values.empty()) values.resize(columns_.size());
  return values;
}

void TDbGridModel::ReadLookups() {
  // One list per column, left empty for plain columns. A lookup source that is missing or not
  // browsing also leaves the list empty, so its cells show empty text.
  lookups_.assign(columns_.size(), {});
  for (size_t c = 0; c < columns_.size(); ++c) {
    const TDbGridColumn& col = columns_[c];
    if (!col.PickList.isEmpty()) {
      lookups_[c] = FixedLookupList(col.PickList);
    } else if (col.LookupSource && col.LookupSource->DataSet() && col.LookupSource->State() == dsBrowse) {
      lookups_[c] = ReadLookupList(*col.LookupSource->DataSet(), col.LookupKeyField, col.LookupListField);
    }
  }
}

// A record being inserted goes before the row the cursor was on, or after
// the last row when appended (the data set cannot be walked meanwhile: a
// move would post it, so the rows stay those of the view).
void TDbGridModel::Reload() {
  // A Reload that arrives while one is running, such as one caused by the reads below, returns at
  // once.
  if (reading_) return;
  TDataSet* ds = link_.DataSet();
  // Editing changes no rows, so only the current row is read again.
  if (ds && link_.Active() && ds->State() == dsEdit) return RefreshCurrentRow();
  reading_ = true;
  TFlagReset reset{reading_};
  // Taken before the reset clears current_row_; it places a record inserted in the middle.
  const int anchor = current_row_;
  beginResetModel();
  values_.clear();
  current_values_.clear();
  view_count_ = 0;
  inserted_row_ = current_row_ = -1;
  if (ds && link_.Active()) {
    ReadLookups();
    view_count_ = ds->ViewCount();
    view_version_ = ds->ViewVersion();
    if (ds->State() == dsInsert) {
      // For example, with anchor 4 and 10 view rows, a record inserted in the middle becomes row 4
      // and view rows 4–9 become rows 5–10. An appended record, or one with no usable anchor
      // (below 0 or past the count), becomes row 10, the last. A window of a single record never
      // counts as appended.
      const bool appended = ds->ActiveRecord() == ds->WindowRecordCount() - 1 && ds->WindowRecordCount() > 1;
      inserted_row_ = appended || anchor < 0 || anchor > view_count_ ? view_count_ : anchor;
      current_row_ = inserted_row_;
      // The new record is the data set's current record, so its values are read directly.
      current_values_ = ReadValues();
    } else {
      current_row_ = ds->ViewRow();
    }
  }
  endResetModel();
  // A reset clears the view's current index; this signal lets the grid put it back. A row of −1 is
  // ignored there.
  emit CurrentRowChanged(current_row_);
}

void TDbGridModel::Follow() {
  TDataSet* ds = link_.DataSet();
  // In edit state Reload only refreshes the current row.
  if (!ds || !link_.Active() || ds->State() == dsEdit) return Reload();
  const bool inserting = ds->State() == dsInsert;
  // A new view version, or an insert that started or ended, changes the rows, so the model is
  // reset.
  if (ds->ViewVersion() != view_version_ || inserting != (inserted_row_ >= 0)) return Reload();
  if (inserting) return RefreshCurrentRow();
  // The same records, whose values may have changed (a post keeps its
  // record's row): what is shown is read again, as are the lookup texts.
  values_.clear();
  ReadLookups();
  // The whole table is reported changed, so that every visible cell is read again from the emptied
  // cache.
  if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
  FollowCurrent();
}

void TDbGridModel::FollowCurrent() {
  TDataSet* ds = link_.DataSet();
  // Only in browse state with the same view version does the indicator move without a reset.
  if (!ds || !link_.Active() || ds->State() != dsBrowse) return Reload();
  if (ds->ViewVersion() != view_version_) return Reload();
  const int row = ds->ViewRow();
  // A record the view does not hold (shown by a move the view has not
  // heard of): the view is taken anew.
  if (row < 0 && !ds->IsEmpty()) return Reload();
  // An empty data set gives row −1, which takes the indicator off every row.
  SetCurrentRow(row);
}

void TDbGridModel::RefreshCurrentRow() {
  if (current_row_ < 0 || current_row_ >= rowCount()) return;
  TDataSet* ds = link_.DataSet();
  // While editing, the pending values are read again. Otherwise the cache entry is dropped, and
  // the next data call reads the row from the view.
  if (ds && link_.Active() && (ds->State() == dsEdit || ds->State() == dsInsert))
    current_values_ = ReadValues();
  else
    values_.erase(current_row_);
  emit dataChanged(index(current_row_, 0), index(current_row_, columnCount() - 1));
}

void TDbGridModel::SetCurrentRow(int row) {
  if (row == current_row_) return;
  const int old = current_row_;
  current_row_ = row;
  // IndicatorMoved lets the grid repaint just the old and the new row title; CurrentRowChanged
  // moves the view's current index.
  emit IndicatorMoved(old, row);
  emit CurrentRowChanged(row);
}

void TDbGridModel::MoveToRow(int row) {
  TDataSet* ds = link_.DataSet();
  // The inserted row has no view row and cannot be moved to. current_row_ is not changed here;
  // callers compare it afterwards to learn whether the move took effect.
  if (!ds || !link_.Active() || row == current_row_ || row < 0 || row >= rowCount() || ViewRowOf(row) < 0) return;
  try {
    ds->GotoBookmark(ds->ViewBookmark(ViewRowOf(row)));
  } catch (const Exception& e) {
    MessageDlg(QString::fromStdString(e.what()), mtError, mbOK);
    // Tells the grid to put its current index back on the row the model still holds.
    emit CurrentRowChanged(current_row_);
  }
}

bool TDbGridModel::StartEdit(int row) {
  MoveToRow(row);
  // Editing starts only when the move landed on the requested row.
  if (row != current_row_) return false;
  try {
    return link_.Edit();
  } catch (const Exception& e) {
    MessageDlg(QString::fromStdString(e.what()), mtError, mbOK);
    return false;
  }
}

int TDbGridModel::rowCount(const QModelIndex& parent) const {
  // One extra row while a record is being inserted.
  return parent.isValid() ? 0 : view_count_ + (inserted_row_ >= 0 ? 1 : 0);
}

int TDbGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant TDbGridModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return QVariant();
  const int column = index.column();
  // Alignment and background need no record values, so they are answered before the data set is
  // checked.
  if (role == Qt::TextAlignmentRole) return static_cast<int>(columns_[static_cast<size_t>(column)].Alignment);
  // Rows alternate Color1 on even and Color2 on odd rows; with alternation off, every row is
  // Color1.
  if (role == Qt::BackgroundRole) return ToQColor(AlternateRowColors && index.row() % 2 == 1 ? Color2 : Color1);
  if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::CheckStateRole) return QVariant();
  if (!link_.DataSet() || !link_.Active()) return QVariant();
  const QVariant& value = RowValues(index.row())[static_cast<size_t>(column)];
  const TDbColumnKind kind = ColumnKind(column);
  switch (role) {
    case Qt::DisplayRole:
      // Boolean cells show a check box only, no text.
      if (kind == ckBoolean) return QVariant();
      if (kind == ckLookup && !value.isNull()) {
        // The cell holds the key. Its display text comes from the column's lookup list, and a key
        // not in the list shows empty.
        const std::string key = TextToField(value.toString());
        for (const TLookupEntry& e : lookups_[static_cast<size_t>(column)])
          if (e.Key == key) return e.Display;
        return QString();
      }
      return value.isNull() ? QString() : value.toString();
    case Qt::EditRole:
      // Lookup cells give the key here, not the display text, so setEditorData can find it in the
      // list.
      return value.isNull() ? QString() : value.toString();
    default:  // Qt::CheckStateRole
      if (kind != ckBoolean) return QVariant();
      return value.toBool() ? Qt::Checked : Qt::Unchecked;
  }
}

QVariant TDbGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical) {
    if (role != Qt::DisplayRole) return QVariant();
    // Every row title is empty except the current row's indicator.
    if (section != current_row_) return QString();
    TDataSet* ds = link_.DataSet();
    return ds && ds->State() == dsInsert ? kIndicatorInsert : ds && ds->State() == dsEdit ? kIndicatorEdit
                                                                                          : kIndicatorBrowse;
  }
  if (section < 0 || section >= columnCount()) return QVariant();
  const TDbGridColumn& c = columns_[static_cast<size_t>(section)];
  // A column without a title shows its field name.
  if (role == Qt::DisplayRole) return c.Title.isEmpty() ? QString::fromStdString(c.FieldName) : c.Title;
  if (role == Qt::FontRole) {
    if (!c.TitleBold) return TitleFont;
    QFont font = TitleFont;
    font.setBold(true);
    return font;
  }
  return QVariant();
}

Qt::ItemFlags TDbGridModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (!index.isValid()) return f;
  TField* field = ColumnField(index.column());
  // Every level must allow the edit: the grid, the column, the field and the data set. The data
  // set is only reached after a field was found, which implies a data set.
  const bool editable = !ReadOnly && !columns_[static_cast<size_t>(index.column())].ReadOnly && field &&
                        !field->ReadOnly && link_.DataSet()->CanModify();
  if (!editable) return f;
  // Boolean cells are edited through their check state, the others through an editor.
  return f | (ColumnKind(index.column()) == ckBoolean ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable);
}

bool TDbGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || !(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable))) return false;
  if (role != Qt::EditRole && role != Qt::CheckStateRole) return false;
  // Moving writes nothing. If the move fails, the row stays as it was and nothing is written.
  MoveToRow(index.row());
  if (index.row() != current_row_) return false;
  try {
    return WriteField(index.column(), value, role);
  } catch (const Exception& e) {
    MessageDlg(QString::fromStdString(e.what()), mtError, mbOK);
    // The current row is read again, so the cell shows the record's values instead of the rejected
    // input.
    RefreshCurrentRow();
    return false;
  }
}

bool TDbGridModel::WriteField(int column, const QVariant& value, int role) {
  // Edit comes first, so the field is only written in edit or insert state.
  if (!link_.Edit()) return false;
  TField* field = ColumnField(column);
  if (!field) return false;
  const QString text = value.toString();
  switch (ColumnKind(column)) {
    case ckBoolean:
      if (role != Qt::CheckStateRole) return false;
      // The check state arrives as an int; only Qt::Checked stores true.
      field->SetAsBoolean(value.toInt() == Qt::Checked);
      break;
    case ckDate:
      if (text.trimmed().isEmpty()) field->Clear();
      else field->SetAsDateTime(StrToDate(text.trimmed().toStdString()));
      break;
    default:
      // Empty text clears any non-string field; a string field stores the empty string.
      if (text.isEmpty() && field->DataType() != ftString) field->Clear();
      else field->SetAsString(TextToField(text));
      break;
  }
  return true;
}

// ---- TDbGridDelegate ----

QWidget* TDbGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
  const TDbColumnKind kind = model_.ColumnKind(index.column());
  // Boolean cells need no editor. Otherwise no editor is made when StartEdit reports false.
  if (kind == ckBoolean || !StartEdit(index)) return nullptr;
  switch (kind) {
    case ckLookup: {
      auto* box = new QComboBox(parent);
      // Items follow the list's order, so item i is list entry i; setEditorData and setModelData
      // depend on this.
      for (const TLookupEntry& e : model_.LookupList(index.column())) box->addItem(e.Display);
      return box;
    }
    case ckDate: {
      auto* date = new TDateEdit(parent);
      // A date picked in the calendar goes to the record at once.
      connect(date, &TDateEdit::DateChosen, this,
              [self = const_cast<TDbGridDelegate*>(this), date] { emit self->commitData(date); });
      return date;
    }
    default:
      return QStyledItemDelegate::createEditor(parent, option, index);
  }
}

void TDbGridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  const QString value = index.data(Qt::EditRole).toString();
  if (auto* box = qobject_cast<QComboBox*>(editor)) {
    const std::string key = TextToField(value);
    const TLookupList& list = model_.LookupList(index.column());
    int at = -1;
    // When no entry matches, the index stays −1 and the box shows nothing.
    for (size_t i = 0; i < list.size() && at < 0; ++i)
      if (list[i].Key == key) at = static_cast<int>(i);
    box->setCurrentIndex(at);
  } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
    line->setText(value);
  } else {
    QStyledItemDelegate::setEditorData(editor, index);
  }
}

void TDbGridDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  if (auto* box = qobject_cast<QComboBox*>(editor)) {
    const int at = box->currentIndex();
    const TLookupList& list = model_.LookupList(index.column());
    // A box with nothing chosen writes nothing.
    if (at >= 0 && at < static_cast<int>(list.size()))
      model->setData(index, FieldText(list[static_cast<size_t>(at)].Key), Qt::EditRole);
  } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
    // An untouched plain editor writes nothing, while a date edit always writes its text.
    if (line->isModified() || qobject_cast<TDateEdit*>(editor)) model->setData(index, line->text(), Qt::EditRole);
  } else {
    QStyledItemDelegate::setModelData(editor, model, index);
  }
}

void TDbGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (model_.ColumnKind(index.column()) != ckBoolean) return QStyledItemDelegate::paint(painter, option, index);
  QStyleOptionViewItem plain(option);
  // Boolean cells are drawn without the focus frame.
  plain.state &= ~QStyle::State_HasFocus;
  QStyledItemDelegate::paint(painter, plain, index);
}

// ---- TDBGrid ----

TDBGrid::TDBGrid(QWidget* parent) : QTableView(parent), model_(new TDbGridModel(this)) {
  setModel(model_);
  setItemDelegate(new TDbGridDelegate(*model_, this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  // With tab key navigation off, Tab leaves the grid; keyPressEvent adds Ctrl+Tab.
  setTabKeyNavigation(false);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  horizontalHeader()->setSectionsClickable(true);
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    if (OnTitleBtnClick) OnTitleBtnClick(*this, column);
  });
  connect(model_, &TDbGridModel::CurrentRowChanged, this, &TDBGrid::FollowModel);
  connect(model_, &TDbGridModel::IndicatorMoved, this, &TDBGrid::RepaintIndicators);
  // Widths and hidden columns are applied again after every model reset.
  connect(model_, &QAbstractItemModel::modelReset, this, &TDBGrid::ApplyColumnLayout);
  FitIndicatorColumn();
  verticalHeader()->installEventFilter(this);
  // The title font is set before the filter is installed, so the model starts with the header's
  // font.
  model_->TitleFont = horizontalHeader()->font();
  horizontalHeader()->installEventFilter(this);
}

bool TDBGrid::eventFilter(QObject* watched, QEvent* event) {
  if (watched == horizontalHeader() && event->type() == QEvent::FontChange) FollowTitleFont();
  if (watched == verticalHeader() && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
    FitIndicatorColumn();
  return QTableView::eventFilter(watched, event);
}

// The row titles are empty but the current row's indicator: the title
// column is as wide as the widest indicator, whichever row holds it (the
// header measures only its first and last hundred rows), so that a move
// repaints two titles and nothing else moves.
void TDBGrid::FitIndicatorColumn() { verticalHeader()->setMinimumWidth(IndicatorWidth(*verticalHeader())); }

// A new title font: the titles are measured again, so that the title row
// is as high as the font needs.
void TDBGrid::FollowTitleFont() {
  model_->TitleFont = horizontalHeader()->font();
  // headerDataChanged makes the header ask for FontRole again.
  if (model_->columnCount() > 0) emit model_->headerDataChanged(Qt::Horizontal, 0, model_->columnCount() - 1);
  horizontalHeader()->updateGeometry();
  updateGeometries();
}

// The filters are removed and the model is disconnected first. The model is a child of the grid
// and is destroyed after this body, so its later signals cannot reach the half-destroyed grid.
TDBGrid::~TDBGrid() {
  horizontalHeader()->removeEventFilter(this);
  verticalHeader()->removeEventFilter(this);
  model_->disconnect(this);
}

void TDBGrid::SetColumns(std::vector<TDbGridColumn> columns) { model_->SetColumns(std::move(columns)); }

// A model reset forgets hidden sections and widths; the columns keep them.
void TDBGrid::ApplyColumnLayout() {
  for (int c = 0; c < model_->columnCount(); ++c) {
    const TDbGridColumn& col = model_->Columns()[static_cast<size_t>(c)];
    setColumnHidden(c, !col.Visible);
    if (col.Width > 0) setColumnWidth(c, col.Width);
  }
}

void TDBGrid::SetColumnVisible(int column, bool visible) {
  // Kept in the column as well, so the setting survives a model reset.
  model_->Column(column).Visible = visible;
  setColumnHidden(column, !visible);
}

void TDBGrid::SetTitleBold(int column, bool bold) {
  model_->Column(column).TitleBold = bold;
  // Makes the header read FontRole again for this one column.
  emit model_->headerDataChanged(Qt::Horizontal, column, column);
}

void TDBGrid::SetRowColors(TColor color1, TColor color2) {
  model_->Color1 = color1;
  model_->Color2 = color2;
  // BackgroundRole is read at paint time, so a repaint is enough.
  viewport()->update();
}

void TDBGrid::SetAlternateRowColors(bool on) {
  model_->AlternateRowColors = on;
  viewport()->update();
}

void TDBGrid::SetHighlightColors(TColor highlight, TColor highlightText) {
  QPalette p = palette();
  // Both the Active and Inactive groups are set, so the selection looks the same when the grid has
  // no focus.
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(g, QPalette::Highlight, ToQColor(highlight));
    p.setColor(g, QPalette::HighlightedText, ToQColor(highlightText));
  }
  setPalette(p);
}

void TDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (current.isValid()) current_column_ = current.column();
  // A row the user picks moves the data set. following_ stops the move when FollowModel itself set
  // the index.
  if (!following_ && current.isValid() && current.row() != model_->CurrentRow()) model_->MoveToRow(current.row());
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
  const bool tab = event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab;
  if (tab && (event->modifiers() & Qt::ControlModifier)) {
    // Ctrl+Shift+Tab usually arrives as Backtab, and either form moves the focus back.
    const bool back = event->key() == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
    focusNextPrevChild(!back);
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

void TDBGrid::RepaintIndicators(int from, int to) {
  for (int row : {from, to})
    if (row >= 0 && row < model_->rowCount()) verticalHeader()->headerDataChanged(Qt::Vertical, row, row);
}

void TDBGrid::FollowModel(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  following_ = true;
  TFlagReset reset{following_};
  // The view's current column is kept. After a reset, when the index is invalid, the remembered
  // column is used if it still exists, else column 0: with current_column_ 2, 4 columns give
  // column 2 and 2 columns give 0.
  const int column = currentIndex().isValid()                   ? currentIndex().column()
                     : current_column_ < model_->columnCount() ? current_column_
                                                               : 0;
  setCurrentIndex(model_->index(row, column));
}

}  // namespace orisonary
