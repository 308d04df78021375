// TDBRichEdit: a rich-text editor of one memo field of the current record.
// The field holds RTF (or plain text); the editor reads it into its document
// through the RTF reader whenever the record changes, and writes its document
// back as RTF when it is left and before every post. Typing, cutting and
// pasting first put the data set in edit state; other changes of the
// document (format commands) count as the user's once the data set is
// editing.
#pragma once

#include <QTextEdit>

#include <optional>
#include <string>

#include "controls/FieldDataLink.h"

namespace orisonary {

class TDBRichEdit : public QTextEdit {
  Q_OBJECT
 public:
  explicit TDBRichEdit(QWidget* parent = nullptr);
  ~TDBRichEdit() override;
  TFieldDataLink& DataLink() { return link_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;

 private:
  void LoadField();

  TFieldDataLink link_;
  bool loading_ = false;
  // The field value the document was last loaded from, when it holds it
  // unchanged (see LoadField).
  std::optional<std::string> loaded_value_;
};

}  // namespace orisonary
