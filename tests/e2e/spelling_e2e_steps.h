// Steps of the spelling journeys shared by their tests: the editors' texts
// and marks, the pop-up menu on a word and its entries.
#pragma once

#include <QJsonArray>
#include <QStringList>

#include <string>
#include <utility>
#include <vector>

#include "journal_e2e_test.h"

namespace orisonary::e2e {

class SpellingJourney : public JournalE2e {
 protected:
  QString Text(const QString& editor, const QString& window = "FormMain") {
    return S().Widget(editor, window)["text"].toString();
  }

  // Waits until Editor shows Expected; the test stops when it does not.
  void ExpectText(const QString& editor, const QString& expected, const QString& window = "FormMain") {
    ASSERT_TRUE(S().WaitFor([&] { return Text(editor, window) == expected; }, 15s))
        << editor.toStdString() << " shows \"" << Text(editor, window).toStdString() << "\", expected \""
        << expected.toStdString() << "\"";
  }

  // Clicks into Editor and puts the caret at its end.
  void GoToEnd(const QString& editor, const QString& window = "FormMain") {
    ASSERT_TRUE(S().Click(editor, window));
    ASSERT_TRUE(S().WaitFor([&] { return S().Windows()["focus"].toObject()["name"].toString() == editor; }))
        << editor.toStdString() << " did not take the focus";
    S().Key("ctrl+End");
  }

  // Right-clicks the Occurrence-th Word in Editor and waits for the pop-up
  // menu; returns its entries (empty on failure, with a test failure).
  QJsonArray OpenPopUpOn(const QString& editor, const QString& word, int occurrence = 0) {
    const QString text = Text(editor);
    int at = -1;
    for (int i = 0; i <= occurrence; ++i) at = text.indexOf(word, at + 1);
    if (at < 0) {
      ADD_FAILURE() << "no \"" << word.toStdString() << "\" in " << text.toStdString();
      return {};
    }
    const QJsonObject rect =
        S().Query({{"q", "textRect"}, {"name", editor}, {"window", "FormMain"}, {"pos", at + word.size() / 2}});
    if (!rect["found"].toBool()) {
      ADD_FAILURE() << "the probe gives no place for position " << at;
      return {};
    }
    S().MouseClick(rect["x"].toInt() + 2, rect["y"].toInt() + rect["h"].toInt() / 2, 3);
    QJsonArray actions;
    const bool open = S().WaitFor([&] {
      const QJsonValue popup = S().Windows()["activePopup"];
      if (!popup.isObject()) return false;
      actions = popup.toObject()["actions"].toArray();
      return !actions.isEmpty();
    });
    if (!open) ADD_FAILURE() << "no pop-up menu on \"" << word.toStdString() << "\"";
    return actions;
  }

  static QStringList Texts(const QJsonArray& actions) {
    QStringList texts;
    for (const QJsonValue& a : actions) texts << a.toObject()["text"].toString();
    return texts;
  }

  // Clicks the pop-up entry whose text is Entry and, when Closes, waits
  // for the pop-up to go.
  bool ClickEntry(const QJsonArray& actions, const QString& entry, bool closes = true) {
    for (const QJsonValue& v : actions) {
      const QJsonObject a = v.toObject();
      if (a["text"].toString() != entry || !a["enabled"].toBool()) continue;
      S().MouseClick(a["x"].toInt() + a["w"].toInt() / 2, a["y"].toInt() + a["h"].toInt() / 2);
      return !closes || S().WaitFor([&] { return !S().Windows()["activePopup"].isObject(); });
    }
    ADD_FAILURE() << "no entry \"" << entry.toStdString() << "\" in " << Texts(actions).join(" | ").toStdString();
    return false;
  }

  // Right-clicks the first Word in Editor, chooses "Spelling..." and
  // changes the word in the spelling dialog to what it offers; returns
  // that (empty, with a test failure, when the dialog does not do so).
  QString ChangeInTheSpellingDialog(const QString& editor, const QString& word) {
    if (!ClickEntry(OpenPopUpOn(editor, word), "Spelling...")) return {};
    if (!S().WaitForActive("SpellCheckDialog")) {
      ADD_FAILURE() << "the spelling dialog did not open";
      return {};
    }
    QString to;
    if (!S().WaitFor([&] { return !(to = S().Widget("EditChangeTo", "SpellCheckDialog")["text"].toString()).isEmpty(); })) {
      ADD_FAILURE() << "the spelling dialog offers nothing for \""
                    << S().Widget("EditWord", "SpellCheckDialog")["text"].toString().toStdString() << "\"";
      return {};
    }
    if (!S().Click("ButtonChange", "SpellCheckDialog") ||
        !S().WaitFor([&] { return !S().Window("SpellCheckDialog") && S().ActiveWindow() == "FormMain"; })) {
      ADD_FAILURE() << "the spelling dialog did not close";
      return {};
    }
    return to;
  }

  // The marked ranges of Editor as (start, length).
  std::vector<std::pair<int, int>> Marks(const QString& editor) {
    std::vector<std::pair<int, int>> marks;
    for (const QJsonValue& m : S().Widget(editor, "FormMain")["spellMarks"].toArray())
      marks.emplace_back(m.toArray()[0].toInt(), m.toArray()[1].toInt());
    return marks;
  }
};

}  // namespace orisonary::e2e
