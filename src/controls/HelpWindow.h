// The help the program carries: one HTML page per topic number under
// resources/help/ (":/help/<number>.html"), shown in a help window with
// back, forward and contents, or as a small pop-up for "What's this?".
#pragma once

#include <QPointer>
#include <QString>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

#include "controls/HelpViewer.h"

class QObject;
class QEvent;
class QKeyEvent;
class QPoint;
class QPushButton;

namespace orisonary {

// The topic that lists every other one.
inline constexpr int kHelpContentsTopic = 6;

// The resource URL of Topic's page: "qrc:/help/<topic>.html".
QUrl HelpTopicUrl(int topic);
// Whether the program carries a page for Topic.
bool HelpTopicExists(int topic);
// Topic's page as HTML text, or the contents page for a topic without a page.
QString HelpTopicHtml(int topic);
// The part of Topic's page a pop-up shows: its heading and text, without
// the link back to the contents.
QString HelpTopicPopupHtml(int topic);

// The help window: a browser over the topic pages. A topic without a page
// shows the contents.
class TFormHelp : public QWidget {
 public:
  explicit TFormHelp(QWidget* parent = nullptr);

  void ShowTopic(int topic);
  QTextBrowser* Browser() const { return Browser_; }

 private:
  QTextBrowser* Browser_ = nullptr;
  QPushButton* BtnBack_ = nullptr;
  QPushButton* BtnForward_ = nullptr;
  QPushButton* BtnContents_ = nullptr;
};

// The pop-up a "What's this?" topic shows in, next to the mouse: the
// topic's text; a click on one of its links closes it and opens the linked
// topic in the help window; Escape closes it, and so does the first press
// outside it, which then goes on, as a click, to the control it landed on.
class THelpPopup : public QTextBrowser {
 public:
  THelpPopup();
  void ShowTopic(int topic, const QPoint& at);

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

// The viewer the program installs: normal topics in the help window, pop-up
// topics next to the mouse. While a modal window is up, the help window
// belongs to it so that it takes input; it is made anew when that owner
// changes.
class THelpBrowserViewer : public THelpViewer {
 public:
  void ShowTopic(int topic, THelpWindow window) override;
  TFormHelp* Window() const { return window_; }

 private:
  QPointer<TFormHelp> window_;
  QPointer<THelpPopup> popup_;
};

// The topic number a link of a topic page names ("300.html"), 0 when none.
int HelpTopicOfLink(const QUrl& link);

// Makes F1 open the help topic of the focused control or its window: the
// window's "HelpKeyContext" property when above zero (a window whose F1
// topic is its own whatever control has the focus), else the nearest widget
// up the parent chain, within the window, with a "HelpContext" property
// above zero. A window with neither keeps F1 to itself; a dialog never
// opens the topic of the window it belongs to.
class THelpKey : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The help context that F1 on Widget opens, 0 when none.
  static int ContextOf(const QWidget* widget);
};

}  // namespace orisonary
