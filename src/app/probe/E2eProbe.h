// TE2eProbe: a read-only window probe for the end-to-end tests, which drive
// the real program through an X server and need to know where things are.
//
// Only test builds carry it (the build option ORISONARY_E2E_PROBE, on with
// the tests): the program a release build makes has none. Where it is
// built in, it is off unless the environment variable ORISONARY_E2E_PROBE names a
// Unix socket path; then a local server listens there and answers one JSON
// object per line, one answer line per question line:
//   {"q":"windows"}
//       every top-level widget (class, objectName, title, visible, active,
//       modal, global geometry; a message box adds its text and buttons, a
//       menu its actions), the active window, the active modal and popup
//       widgets, and the focus widget.
//   {"q":"widget","name":N[,"window":W]}
//       the first widget named N (visible ones first), within the top-level
//       window whose objectName or title is W when given: class, global
//       geometry, visible, enabled, text, checked, and for item views their
//       rows of cell texts and current row; progress bars their value;
//       menus and menu bars their actions;
//       rich editors their selection and the ranges live spelling marks
//       ("spellMarks": [start, length] in document positions).
//   {"q":"layout","window":W}
//       every visible named widget of window W with its parent, geometry in
//       the window, size hints and caption text, for layout checks.
//   {"q":"textRect","name":N[,"window":W],"pos":P}
//       where the character at document position P of the rich editor N is
//       on screen: the global rectangle of the caret before it.
// The probe only reads: it never changes a widget, sends an event or calls
// a handler, so a program with the probe on behaves as one without it.
#pragma once

#include <QObject>

class QLocalServer;

namespace orisonary {

class TE2eProbe : public QObject {
 public:
  explicit TE2eProbe(QObject* parent = nullptr);
  // The probe when ORISONARY_E2E_PROBE is set and its socket could listen;
  // otherwise null.
  static TE2eProbe* StartFromEnvironment(QObject* parent);
  bool Listen(const QString& path);
  // The answer to one question line (a JSON object), as one JSON line.
  static QByteArray Answer(const QByteArray& question);

 private:
  void Accept();
  QLocalServer* server_;
};

}  // namespace orisonary
