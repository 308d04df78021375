// The about box: what it shows, the credits that scroll over it and hide
// its controls, the mail link, and its life as a window that frees itself.
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "app/forms/FormAbout.h"
#include "controls/SecretPanel.h"
#include "controls/EZLabel.h"
#include "support/qt_app.h"

namespace orisonary {
namespace {

class AboutTest : public ::testing::Test {
 protected:
  AboutTest() { qttest::EnsureQtApplication(); }
  ~AboutTest() override {
    // box_ is a QPointer, which turns null once the box has freed itself, so the box is deleted
    // here only while it still exists; deleting it a second time would be undefined.
    if (box_) delete box_.data();
  }

  TFormAbout& Open() {
    // Each call makes a new box with no parent, so every test that opens one gets a box of its
    // own.
    box_ = ShowAboutBox(nullptr);
    return *box_;
  }

  QPointer<TFormAbout> box_;
};

TEST_F(AboutTest, ShowsNameVersionAndContact) {
  TFormAbout& box = Open();
  EXPECT_EQ(box.windowTitle(), "About");
  EXPECT_TRUE(box.isVisible());
  EXPECT_TRUE(box.windowFlags() & Qt::WindowStaysOnTopHint);
  // 355 x 221, larger only where the font in use needs it; the name keeps
  // its 18 pixels and has room for its descender and shadow.
  EXPECT_GE(box.width(), 355);
  EXPECT_GE(box.height(), 221);
  // Equal minimum and maximum sizes fix the box's size: it cannot be resized.
  EXPECT_EQ(box.minimumSize(), box.maximumSize());
  EXPECT_EQ(box.LabelProgramName()->font().pixelSize(), 18);
  EXPECT_GE(box.LabelProgramName()->height(), QFontMetrics(box.LabelProgramName()->font()).height() + 2);
  EXPECT_EQ(box.LabelProgramName()->Caption(), "Orisonary");
  EXPECT_EQ(box.LabelVersion()->text(), " Version 1.0");
  EXPECT_EQ(box.findChild<QLabel*>("Label4")->text(), "Contact author by E-mail at");
  EXPECT_EQ(box.Label1()->text(), TFormAbout::kAuthorMail);
  EXPECT_EQ(box.OkBtn()->text(), "Close");
  EXPECT_EQ(box.BitBtnCredit()->text(), "Credits");
  EXPECT_EQ(box.SecretPanel1()->toolTip(), "Double Click to toggle credits on and off.");
  for (const char* name : {"SecretPanel1", "BitmapPraying", "LabelProgramName", "LabelVersion", "Bevel1", "Label4",
                           "Label1", "OkBtn", "BitBtnCredit"})
    EXPECT_NE(box.findChild<QWidget*>(name), nullptr) << name;
}

TEST_F(AboutTest, CreditsAreGroupsTwoBlankLinesApartUnderTheirHeading) {
  const QStringList lines = TFormAbout::CreditLines();
  // The heading and the two blank lines checked next are indexed directly, so the list must hold
  // at least three lines.
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(lines.front(), "CREDITS");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "");
  for (const char* expected : {"King James Version", "New International Version", "New Living Translation", "Qt"})
    EXPECT_TRUE(lines.filter(expected).size() > 0) << expected;
  // Never three blank lines in a row, and no blank line at either end.
  EXPECT_FALSE(lines.join('\n').contains("\n\n\n\n"));
  EXPECT_FALSE(lines.back().isEmpty());
}

TEST_F(AboutTest, CreditsHideTheControlsUntilStoppedAgain) {
  TFormAbout& box = Open();
  TSecretPanel* panel = box.SecretPanel1();
  EXPECT_EQ(panel->Interval(), 20);
  box.BitBtnCredit()->click();
  EXPECT_TRUE(panel->Active());
  EXPECT_FALSE(box.OkBtn()->isVisible());
  EXPECT_FALSE(box.LabelVersion()->isVisible());
  // The panel starts at offset 0, so two steps leaving it at 2 show that each step scrolls by one.
  panel->Step();
  panel->Step();
  EXPECT_EQ(panel->Offset(), 2);
  QTest::mouseDClick(panel, Qt::LeftButton);
  EXPECT_FALSE(panel->Active());
  EXPECT_TRUE(box.OkBtn()->isVisible());
  EXPECT_TRUE(box.BitBtnCredit()->isVisible());
  // A double click starts them too.
  QTest::mouseDClick(panel, Qt::LeftButton);
  EXPECT_TRUE(panel->Active());
  // Calling the handler directly toggles the credits just as a double click on the panel does.
  box.SecretPanel1DblClick();
  EXPECT_FALSE(panel->Active());
}

TEST_F(AboutTest, CreditsComeInAgainFromTheBottom) {
  TFormAbout& box = Open();
  TSecretPanel* panel = box.SecretPanel1();
  // This starts the scrolling without the button, so only the panel's stepping is under test.
  panel->SetActive(true);
  int steps = 0;
  do {
    panel->Step();
    ++steps;
  } while (panel->Offset() != 0 && steps < 100000);
  // Taking more steps than the panel's height means the text left the panel and came in again from
  // the bottom.
  EXPECT_GT(steps, panel->height());
  EXPECT_LT(steps, 100000);
  EXPECT_TRUE(panel->Active());
}

TEST_F(AboutTest, AddressLineOpensANewMail) {
  TFormAbout& box = Open();
  std::vector<QUrl> opened;
  // The opener is replaced so that a click records the address instead of handing it to the
  // system. Returning true reports it as opened.
  box.URL1.Open = [&](const QUrl& url) {
    opened.push_back(url);
    return true;
  };
  QTest::mouseClick(box.Label1(), Qt::LeftButton);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].toString(), "mailto:" + TFormAbout::kAuthorMail);
}

TEST_F(AboutTest, EachCommandMakesANewBoxThatFreesItselfOnClose) {
  QPointer<TFormAbout> first = ShowAboutBox(nullptr);
  QPointer<TFormAbout> second = ShowAboutBox(nullptr);
  EXPECT_NE(first.data(), second.data());
  // The first box is closed by its button while its credits are running.
  first->BitBtnCredit()->click();
  first->OkBtn()->click();
  second->close();
  // Closing leaves the boxes to a deferred delete. Sending the posted DeferredDelete events runs
  // it now, after which both QPointers must read null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
  EXPECT_TRUE(second.isNull());
}

}  // namespace
}  // namespace orisonary
