// TFormAddRequest: the dialog in which a prayer item is born. Each time it
// is shown it inserts a new record into the journal table and binds the
// frequency and category boxes to it; "Create Request" fills the rest of the
// record (the request text, the signed-in user, today's date, never prayed)
// and posts it in memory; "Cancel New Request" cancels the inserted record.
//
// Invariant: while the dialog is shown TablePrayers holds exactly one record
// in insert state, and every way out of the dialog (its two buttons, Escape,
// a close from the window manager) either posts that record or cancels it.
#pragma once

#include <QDialog>
#include <QString>
#include <string>

class QFrame;
class QLabel;
class QPushButton;
class QTextEdit;

namespace orisonary {

class TDataModule1;
class TDBLookupComboBox;

// What the dialog needs from the main window; the main window implements it.
class TAddRequestHooks {
 public:
  virtual ~TAddRequestHooks() = default;
  // The category table's column in the wording the main window uses
  // (LordsPrayerVersion: "LORD_TRES", "LORD_KJ", "LORD_NLT" or "LORD_NIV").
  virtual std::string LordsPrayerVersion() = 0;
  // The main window's overwrite state: false while typing overwrites.
  virtual bool InsertMode() = 0;
  virtual void SetInsertMode(bool value) = 0;
  // Shows the main window and brings it to the front.
  virtual void ShowMainWindow() = 0;
  // Refreshes the journal list and its visibility.
  virtual void CheckForEmptyDataset() = 0;
};

class TFormAddRequest : public QDialog {
  Q_OBJECT

 public:
  TFormAddRequest(TDataModule1& dataModule, TAddRequestHooks& hooks, QWidget* parent = nullptr);
  TFormAddRequest(const TFormAddRequest&) = delete;
  TFormAddRequest& operator=(const TFormAddRequest&) = delete;
  ~TFormAddRequest() override;

  // Set by the to-do list before it shows the dialog: the request text it
  // prepared. FromTodo is cleared once a request is created and on close.
  bool FromTodo = false;
  QString TodoRequestText;

  // ---- handlers ----
  // Runs each time the dialog is shown, and again for "another request".
  // REQUIRES: TablePrayers is open and browsing.
  void FormActivate();
  void ActivateButtonIfReady();
  void ButtonPostNewRequestClick();
  void ButtonCancelRequestClick();
  void FormClose();

  // The decorated panel filling the dialog: the main window gives it its
  // picture or colour with its own panels.
  QFrame* MegaPanel1() const { return panel_; }
  QTextEdit* RichAddPrayerRequest() const { return rich_; }
  TDBLookupComboBox* RxDBComboFrequency() const { return frequency_; }
  TDBLookupComboBox* RxDbComboLordsPrayer() const { return category_; }
  QPushButton* ButtonPostNewRequest() const { return post_; }
  QPushButton* ButtonCancelRequest() const { return cancel_; }

  // The request text as it is stored: plain text with CR LF line ends.
  static std::string StoredRequestText(const QString& editorText);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;  // F1: the dialog's help topic
  bool eventFilter(QObject* watched, QEvent* event) override;

 public slots:
  // Escape: the same as "Cancel New Request", so no record stays inserted.
  void reject() override;

 private:
  void BuildControls();
  // The key handling of the request editor; true when the key is consumed.
  bool RichAddPrayerRequestKeyDown(const QKeyEvent& key);
  void RichAddPrayerRequestKeyPress(const QKeyEvent& key);
  // Ends the dialog after the record was posted or cancelled.
  void CloseDialog();
  // Places the window's client area in the middle of its screen's
  // available area.
  void CentreOnScreen();

  TDataModule1& dm_;
  TAddRequestHooks& hooks_;
  QFrame* panel_ = nullptr;
  QTextEdit* rich_ = nullptr;
  TDBLookupComboBox* frequency_ = nullptr;
  TDBLookupComboBox* category_ = nullptr;
  QPushButton* post_ = nullptr;
  QPushButton* cancel_ = nullptr;
  bool inserted_ = false;  // this dialog's record is pending in TablePrayers
};

}  // namespace orisonary
