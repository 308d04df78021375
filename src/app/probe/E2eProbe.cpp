#include "app/probe/E2eProbe.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTableView>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextLayout>
#include <QWidget>

#include <cstdlib>
#include <cmath>
#include <functional>

#include "controls/EZLabel.h"

namespace orisonary {
namespace {

// Item views answer at most this many rows, which is more than any test
// fills and keeps an answer line small.
constexpr int kMaxRows = 500;
// Rich editors report at most this many spelling marks.
constexpr int kMaxMarks = 500;

// The ranges live spelling underlines in a rich editor, as [start, length]
// in document positions.
QJsonArray SpellMarks(const QTextEdit& edit) {
  QJsonArray marks;
  for (QTextBlock b = edit.document()->begin(); b.isValid() && marks.size() < kMaxMarks; b = b.next()) {
    if (!b.layout()) continue;
    for (const QTextLayout::FormatRange& r : b.layout()->formats()) {
      if (r.format.underlineStyle() == QTextCharFormat::SpellCheckUnderline)
        marks.append(QJsonArray{b.position() + r.start, r.length});
    }
  }
  return marks;
}

void PutGeometry(QJsonObject& out, const QWidget* w) {
  const QPoint origin = w->mapToGlobal(QPoint(0, 0));
  out["x"] = origin.x();
  out["y"] = origin.y();
  out["w"] = w->width();
  out["h"] = w->height();
}

QJsonArray Actions(const QWidget* owner, const QList<QAction*>& actions, bool inBar) {
  QJsonArray list;
  for (QAction* action : actions) {
    QRect r;
    if (inBar) r = static_cast<const QMenuBar*>(owner)->actionGeometry(action);
    else r = static_cast<const QMenu*>(owner)->actionGeometry(action);
    QJsonObject a;
    a["text"] = action->text();
    a["enabled"] = action->isEnabled();
    a["checked"] = action->isChecked();
    a["visible"] = action->isVisible();
    a["separator"] = action->isSeparator();
    const QPoint origin = owner->mapToGlobal(r.topLeft());
    a["x"] = origin.x();
    a["y"] = origin.y();
    a["w"] = r.width();
    a["h"] = r.height();
    list.append(a);
  }
  return list;
}

QJsonObject Describe(const QWidget* w, bool details) {
  QJsonObject out;
  out["class"] = QString::fromUtf8(w->metaObject()->className());
  out["name"] = w->objectName();
  out["visible"] = w->isVisible();
  out["enabled"] = w->isEnabled();
  PutGeometry(out, w);
  if (w->isWindow()) {
    // The native window's id (0 while it has none), for tools that picture
    // one window.
    out["xid"] = QString::number(w->internalWinId());
    out["title"] = w->windowTitle();
    out["active"] = w->isActiveWindow();
    out["modal"] = w->isModal();
  }
  if (auto* box = qobject_cast<const QMessageBox*>(w)) {
    out["text"] = box->text();
    QJsonArray buttons;
    for (QAbstractButton* b : box->buttons()) {
      QJsonObject bo = Describe(b, false);
      buttons.append(bo);
    }
    out["buttons"] = buttons;
  }
  if (auto* menu = qobject_cast<const QMenu*>(w)) out["actions"] = Actions(menu, menu->actions(), false);
  if (!details) {
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) out["text"] = b->text();
    return out;
  }
  if (auto* bar = qobject_cast<const QMenuBar*>(w)) out["actions"] = Actions(bar, bar->actions(), true);
  if (auto* e = qobject_cast<const QLineEdit*>(w)) out["text"] = e->text();
  if (auto* l = qobject_cast<const QLabel*>(w)) out["text"] = l->text();
  if (auto* bar = qobject_cast<const QProgressBar*>(w)) out["value"] = bar->value();
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
    out["text"] = b->text();
    out["checked"] = b->isChecked();
    out["icon"] = !b->icon().isNull();
  }
  if (auto* c = qobject_cast<const QComboBox*>(w)) {
    out["text"] = c->currentText();
    out["currentIndex"] = c->currentIndex();
    QJsonArray items;
    for (int i = 0; i < c->count(); ++i) items.append(c->itemText(i));
    out["items"] = items;
  }
  if (auto* t = qobject_cast<const QTextEdit*>(w)) {
    out["text"] = t->toPlainText();
    out["selection"] = t->textCursor().selectedText();
    out["spellMarks"] = SpellMarks(*t);
  }
  if (auto* t = qobject_cast<const QPlainTextEdit*>(w)) out["text"] = t->toPlainText();
  if (auto* tabs = qobject_cast<const QTabBar*>(w)) out["currentIndex"] = tabs->currentIndex();
  if (auto* view = qobject_cast<const QAbstractItemView*>(w); view && view->model()) {
    const QAbstractItemModel* model = view->model();
    QJsonArray rows;
    const int rowCount = std::min(model->rowCount(), kMaxRows);
    for (int r = 0; r < rowCount; ++r) {
      QJsonArray cells;
      for (int c = 0; c < model->columnCount(); ++c) {
        // A check box cell reads "True" or "False".
        const QModelIndex index = model->index(r, c);
        const QVariant check = model->data(index, Qt::CheckStateRole);
        const QString text = model->data(index, Qt::DisplayRole).toString();
        if (text.isEmpty() && check.isValid())
          cells.append(check.toInt() == Qt::Checked ? QStringLiteral("True") : QStringLiteral("False"));
        else
          cells.append(text);
      }
      rows.append(cells);
    }
    out["rows"] = rows;
    out["rowCount"] = model->rowCount();
    out["currentRow"] = view->currentIndex().isValid() ? view->currentIndex().row() : -1;
    out["currentColumn"] = view->currentIndex().isValid() ? view->currentIndex().column() : -1;
    // The current row's texts, also past the rows listed above.
    QJsonArray current;
    if (view->currentIndex().isValid())
      for (int c = 0; c < model->columnCount(); ++c)
        current.append(model->data(model->index(view->currentIndex().row(), c), Qt::DisplayRole).toString());
    out["currentCells"] = current;
    QJsonArray headers;
    for (int c = 0; c < model->columnCount(); ++c)
      headers.append(model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
    out["headers"] = headers;
    // Where rows and columns are on screen (global), for clicks on cells.
    QJsonArray rowRects;
    for (int r = 0; r < rowCount && model->columnCount() > 0; ++r) {
      const QRect rect = view->visualRect(model->index(r, 0));
      const QPoint origin = view->viewport()->mapToGlobal(rect.topLeft());
      rowRects.append(QJsonArray{origin.y(), rect.height()});
    }
    out["rowRects"] = rowRects;
    QJsonArray columnRects;
    for (int c = 0; c < model->columnCount() && rowCount > 0; ++c) {
      const QRect rect = view->visualRect(model->index(0, c));
      const QPoint origin = view->viewport()->mapToGlobal(rect.topLeft());
      columnRects.append(QJsonArray{origin.x(), rect.width()});
    }
    out["columnRects"] = columnRects;
  }
  return out;
}

// The room a control's text has and the room the text needs, so that a
// test can tell a text cut inside its control: "textW"/"roomW" for the
// text of a line edit or the current text of a combo box (the field the
// text is drawn in), "textW"/"textH" for a shaded label's caption with its
// shadow, and "titles" for the column titles of an item view: each
// visible title's text, its section's size and the size its text needs in
// the font it is painted in.
void PutTextRoom(QJsonObject& d, const QWidget* w) {
  const QFontMetrics fm = w->fontMetrics();
  if (auto* edit = qobject_cast<const QLineEdit*>(w); edit && !edit->text().isEmpty()) {
    if (qobject_cast<const QComboBox*>(w->parentWidget())) return;  // the box answers for it
    const QMargins m = edit->textMargins();
    d["shown"] = edit->displayText();
    d["textW"] = fm.horizontalAdvance(edit->displayText());
    // The frame and the line edit's own 2-pixel margin on each side.
    const int frame = edit->hasFrame() ? w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w) : 0;
    d["roomW"] = w->width() - 2 * frame - 4 - m.left() - m.right();
  } else if (auto* box = qobject_cast<const QComboBox*>(w); box && !box->currentText().isEmpty()) {
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    option.frame = box->hasFrame();
    const QRect field = w->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, w);
    d["shown"] = box->currentText();
    d["textW"] = fm.horizontalAdvance(box->currentText());
    d["roomW"] = field.width() - (box->isEditable() ? 4 : 0);
  } else if (auto* shaded = qobject_cast<const TEZLabel*>(w); shaded && shaded->AFitType() == NormalFit) {
    const QFontMetrics big(shaded->font());
    d["text"] = shaded->Caption();
    d["textW"] = big.horizontalAdvance(shaded->Caption()) + std::abs(shaded->AHShadeOffSet());
    d["textH"] = big.height() + std::abs(shaded->AVShadeOffSet());
  }
  auto* view = qobject_cast<const QTableView*>(w);
  if (!view || !view->model() || !view->horizontalHeader()->isVisible()) return;
  const QHeaderView* header = view->horizontalHeader();
  const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  QJsonArray titles;
  for (int c = 0; c < view->model()->columnCount(); ++c) {
    if (header->isSectionHidden(c) || header->sectionSize(c) == 0) continue;
    QFont font = header->font();
    const QVariant role = view->model()->headerData(c, Qt::Horizontal, Qt::FontRole);
    if (role.canConvert<QFont>()) font = role.value<QFont>().resolve(header->font());
    const QString text = view->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    const QFontMetrics tfm(font);
    QJsonObject t;
    t["text"] = text;
    t["w"] = header->sectionSize(c);
    t["h"] = header->height();
    t["needW"] = tfm.horizontalAdvance(text) + 2 * margin;
    t["needH"] = tfm.height() + 2;
    titles.append(t);
  }
  d["titles"] = titles;
}

QWidget* TopLevel(const QString& window) {
  QWidget* hidden = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() != window && top->windowTitle() != window &&
        QString::fromUtf8(top->metaObject()->className()) != window)
      continue;
    if (top->isVisible()) return top;
    if (!hidden) hidden = top;
  }
  return hidden;
}

// Name: the objectName, or empty for any; ClassName: a class the widget
// inherits, or empty for any.
QWidget* FindWidget(const QString& name, const QString& className, const QString& window) {
  QList<QWidget*> roots;
  if (!window.isEmpty()) {
    if (QWidget* top = TopLevel(window)) roots.append(top);
  } else {
    roots = QApplication::topLevelWidgets();
  }
  QWidget* hidden = nullptr;
  for (QWidget* root : roots) {
    QList<QWidget*> candidates = root->findChildren<QWidget*>();
    candidates.prepend(root);
    for (QWidget* w : candidates) {
      if (!name.isEmpty() && w->objectName() != name) continue;
      if (!className.isEmpty() && !w->inherits(className.toUtf8().constData())) continue;
      if (w->isVisible()) return w;
      if (!hidden) hidden = w;
    }
  }
  return hidden;
}

QJsonObject Windows() {
  QJsonObject out;
  QJsonArray windows;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    // Qt's own helper windows (desktop, tool tips' shadows) have no name
    // and stay hidden; hidden unnamed widgets are left out.
    if (!top->isVisible() && top->objectName().isEmpty()) continue;
    windows.append(Describe(top, false));
  }
  out["windows"] = windows;
  auto name = [](QWidget* w) { return w ? QJsonValue(Describe(w, false)) : QJsonValue(); };
  out["activeWindow"] = name(QApplication::activeWindow());
  out["activeModal"] = name(QApplication::activeModalWidget());
  out["activePopup"] = name(QApplication::activePopupWidget());
  QWidget* focus = QApplication::focusWidget();
  QJsonValue f = name(focus);
  if (focus) {
    QJsonObject fo = f.toObject();
    fo["window"] = focus->window()->objectName();
    f = fo;
  }
  out["focus"] = f;
  return out;
}

// Every visible named widget of Window, parents before children: class,
// name, the parent's index in the list (-1 for the window), geometry in the
// window's coordinates, the size hints, enabled state, the text a caption
// shows and whether it wraps, and an editor's line height, so that a test
// can tell overlapping siblings, controls cut by their parent and captions
// or editors squeezed below what they need.
QJsonObject Layout(const QString& window) {
  QJsonObject out;
  QWidget* top = TopLevel(window);
  out["found"] = top != nullptr;
  if (!top) return out;
  QJsonObject windowInfo = Describe(top, false);
  // What the window's caption needs in a title bar's bold font.
  QFont titleFont = QApplication::font();
  titleFont.setBold(true);
  windowInfo["titleW"] = QFontMetrics(titleFont).horizontalAdvance(top->windowTitle());
  out["window"] = windowInfo;
  QJsonArray list;
  QHash<const QWidget*, int> index;
  std::function<void(const QWidget*, int)> walk = [&](const QWidget* parent, int parentIndex) {
    for (QObject* child : parent->children()) {
      auto* w = qobject_cast<QWidget*>(child);
      if (!w || w->isWindow() || !w->isVisible()) continue;
      int mine = parentIndex;
      if (!w->objectName().isEmpty() && !w->objectName().startsWith("qt_")) {
        QJsonObject d;
        d["class"] = QString::fromUtf8(w->metaObject()->className());
        d["name"] = w->objectName();
        d["parent"] = parentIndex;
        const QRect r(w->mapTo(top, QPoint(0, 0)), w->size());
        d["x"] = r.x();
        d["y"] = r.y();
        d["w"] = r.width();
        d["h"] = r.height();
        d["hintW"] = w->sizeHint().width();
        d["hintH"] = w->sizeHint().height();
        d["minHintW"] = w->minimumSizeHint().width();
        d["minHintH"] = w->minimumSizeHint().height();
        d["enabled"] = w->isEnabled();
        if (auto* label = qobject_cast<const QLabel*>(w)) {
          d["text"] = label->text();
          d["wrap"] = label->wordWrap();
        } else if (auto* button = qobject_cast<const QAbstractButton*>(w)) {
          d["text"] = button->text();
        } else if (auto* group = qobject_cast<const QGroupBox*>(w)) {
          d["text"] = group->title();
        }
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(w)) {
          d["viewportH"] = area->viewport()->height();
          d["lineH"] = area->fontMetrics().lineSpacing();
        }
        PutTextRoom(d, w);
        mine = static_cast<int>(list.size());
        index.insert(w, mine);
        list.append(d);
      }
      // Inside item views and scroll areas the children are the view's own.
      if (!qobject_cast<const QAbstractScrollArea*>(w)) walk(w, mine);
    }
  };
  walk(top, -1);
  out["widgets"] = list;
  return out;
}

}  // namespace

TE2eProbe::TE2eProbe(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
  connect(server_, &QLocalServer::newConnection, this, [this] { Accept(); });
}

TE2eProbe* TE2eProbe::StartFromEnvironment(QObject* parent) {
  const char* path = std::getenv("ORISONARY_E2E_PROBE");
  if (!path || !*path) return nullptr;
  auto* probe = new TE2eProbe(parent);
  if (!probe->Listen(QString::fromLocal8Bit(path))) {
    delete probe;
    return nullptr;
  }
  return probe;
}

bool TE2eProbe::Listen(const QString& path) {
  QLocalServer::removeServer(path);
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  return server_->listen(path);
}

void TE2eProbe::Accept() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, socket, [socket] {
      while (socket->canReadLine()) {
        socket->write(Answer(socket->readLine().trimmed()));
        socket->flush();
      }
    });
  }
}

QByteArray TE2eProbe::Answer(const QByteArray& question) {
  QJsonParseError error{};
  const QJsonObject q = QJsonDocument::fromJson(question, &error).object();
  QJsonObject out;
  if (error.error != QJsonParseError::NoError) {
    out["error"] = error.errorString();
  } else if (q["q"].toString() == "windows") {
    out = Windows();
  } else if (q["q"].toString() == "widget") {
    QWidget* w = FindWidget(q["name"].toString(), q["class"].toString(), q["window"].toString());
    out["found"] = w != nullptr;
    if (w) {
      QJsonObject d = Describe(w, true);
      for (auto it = d.begin(); it != d.end(); ++it) out[it.key()] = it.value();
      out["window"] = w->window()->objectName();
      out["windowTitle"] = w->window()->windowTitle();
    }
  } else if (q["q"].toString() == "layout") {
    out = Layout(q["window"].toString());
  } else if (q["q"].toString() == "textRect") {
    // Where the character at document position "pos" of a rich editor is
    // on screen (global): the caret's rectangle before it.
    auto* edit = qobject_cast<QTextEdit*>(FindWidget(q["name"].toString(), QString(), q["window"].toString()));
    out["found"] = edit != nullptr;
    const int pos = q["pos"].toInt(-1);
    if (edit && pos >= 0 && pos < edit->document()->characterCount()) {
      QTextCursor c(edit->document());
      c.setPosition(pos);
      const QRect r = edit->cursorRect(c);
      const QPoint origin = edit->viewport()->mapToGlobal(r.topLeft());
      out["x"] = origin.x();
      out["y"] = origin.y();
      out["w"] = r.width();
      out["h"] = r.height();
    } else {
      out["found"] = false;
    }
  } else {
    out["error"] = QStringLiteral("unknown question");
  }
  return QJsonDocument(out).toJson(QJsonDocument::Compact) + '\n';
}

}  // namespace orisonary
