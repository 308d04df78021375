// The main window's appearance: panel pictures and plain colours at start
// and from the menus, the list's and the splitters' colours, and the hints.
#include <QAction>
#include <QSplitter>

#include "app/program/ProgramStart.h"
#include "controls/EZLabel.h"
#include "controls/PanelPictures.h"
#include "form_main_fixture.h"

namespace orisonary::mainwintest {
namespace {

// links_ comes from FormMainTest. Its OtherPanelsPicture and OtherPanelsColor must agree with the
// three panels checked here for either helper to return true.
class FormMainAppearanceTest : public FormMainTest {
 protected:
  // True only when MegaPanel5, 8 and 9 each hold a picture and links_ reports a picture as well.
  bool PanelsShowPicture() {
    bool all = true;
    for (TMegaPanel* p : {form_->MegaPanel5, form_->MegaPanel8, form_->MegaPanel9}) all = all && !p->Picture().isNull();
    return all && links_.OtherPanelsPicture;
  }
  // A leftover picture makes this false even when the colour is right. Every listed panel must
  // have no picture and exactly that colour, and links_ must agree.
  bool PanelsShowColor(TColor color) {
    bool all = true;
    for (TMegaPanel* p : {form_->MegaPanel5, form_->MegaPanel8, form_->MegaPanel9})
      all = all && p->Picture().isNull() && p->Color() == color;
    return all && !links_.OtherPanelsPicture && links_.OtherPanelsColor == color;
  }
};

// With nothing stored, start-up falls back to marble, ticks its menu item and writes "MARBLE", so
// the default is stored even though nothing was read.
TEST_F(FormMainAppearanceTest, StartWithNothingStoredShowsMarble) {
  ApplyStartupAppearance(*form_);
  EXPECT_TRUE(PanelsShowPicture());
  EXPECT_TRUE(form_->MenuMarble1->isChecked());
  EXPECT_EQ(ReadIniString("PANELS", "PICTURE", ""), "MARBLE");
}

// The PANELS/COLOR text to store before start-up, or none, and the colour the panels must then
// show.
struct TStartColorCase {
  const char* Name;
  const char* Color;  // nullptr: none stored
  TColor Expected;
};

// Each case deletes the ini file so nothing from the previous case carries over, and PICTURE
// "none" asks for a plain colour. A colour may be stored by name or as a "$" hex number:
// "$00102030" reads as 0x102030. With none stored, silver is used.
TEST_F(FormMainAppearanceTest, StartWithNoneShowsTheStoredColourOrSilver) {
  const TStartColorCase cases[] = {{"no colour stored", nullptr, clSilver}, {"red", "clRed", clRed}, {"number", "$00102030", 0x102030}};
  for (const TStartColorCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::filesystem::remove(MainIniFileName());
    WriteIniString("PANELS", "PICTURE", "none");
    if (c.Color) WriteIniString("PANELS", "COLOR", c.Color);
    ApplyStartupAppearance(*form_);
    EXPECT_TRUE(PanelsShowColor(c.Expected));
    EXPECT_EQ(form_->PanelColor, c.Expected);
    EXPECT_TRUE(form_->MenuPlainBackgroundColor->isChecked());
  }
}

// Only lower-case "none" means a plain colour. "NONE" is looked up as a picture, and the failure's
// message box is answered with OK by boxes_.
TEST_F(FormMainAppearanceTest, NoneComparesWithCase) {
  WriteIniString("PANELS", "PICTURE", "NONE");
  boxes_.Answers = {mrOk};  // "NONE" is taken for a picture name, and there is none of that name
  ApplyStartupAppearance(*form_);
  EXPECT_EQ(boxes_.LastText(), "Resource NONE not found");
}

// Red is stored first so the check shows each picture choice overwriting the colour with silver.
// Reading with black as the default proves a value was actually written.
TEST_F(FormMainAppearanceTest, ChoosingAPictureResetsTheStoredColourToSilver) {
  WriteIniString("PANELS", "COLOR", "clRed");
  const std::pair<QAction* TFormMain::*, const char*> items[] = {
      {&TFormMain::MenuClouds, "CLOUDS"}, {&TFormMain::MenuMarble1, "MARBLE"}, {&TFormMain::MenuMarble2, "MARBLE2"},
      {&TFormMain::MenuPaneled, "PANEL"}, {&TFormMain::MenuSimplySilver, "SILVER"}};
  // item is a pointer to member, so form_.get()->*item picks that window's action.
  for (auto [item, name] : items) {
    SCOPED_TRACE(name);
    form_->MenuChoosePanelPicture(form_.get()->*item);
    EXPECT_EQ(ReadIniString("PANELS", "PICTURE", ""), name);
    EXPECT_EQ(ReadIniColor("PANELS", "COLOR", clBlack), clSilver);
    EXPECT_TRUE((form_.get()->*item)->isChecked());
    EXPECT_TRUE(PanelsShowPicture());
  }
}

// ColorAnswers scripts what the colour dialog returns. A chosen colour stores "none" as the
// picture plus the colour itself, then paints the panels.
TEST_F(FormMainAppearanceTest, PlainColourFromTheDialog) {
  ColorAnswers = {clNavy};
  form_->MenuPlainBackgroundColorClick();
  EXPECT_EQ(ReadIniString("PANELS", "PICTURE", ""), "none");
  EXPECT_EQ(ReadIniColor("PANELS", "COLOR", clBlack), clNavy);
  EXPECT_TRUE(PanelsShowColor(clNavy));
  // The dialog opens with the colour it last returned.
  form_->MenuPlainBackgroundColorClick();
  // ChooserInitial records the colour each dialog opened with; back() is the second opening.
  EXPECT_EQ(ChooserInitial.back(), clNavy);
}

// No ColorAnswers are scripted, so every dialog here is cancelled. The file is compared byte for
// byte against a copy taken after the Hints entry gave it content.
TEST_F(FormMainAppearanceTest, CancelledColourDialogsChangeNothing) {
  WriteIniString("Hints", "Hints", "TRUE");
  const std::string before = apptest::ReadFileBytes(MainIniFileName());
  form_->MenuGridRowColor1Click(form_->MenuGridRowColor1);
  form_->MenuGridRowColor1Click(form_->MenuGridRowColor2);
  form_->Highlight1Click();
  form_->HighlightTextColor1Click();
  form_->MenuPlainBackgroundColorClick();
  form_->menucustomSplitterColorClick();
  EXPECT_EQ(apptest::ReadFileBytes(MainIniFileName()), before);
}

// Through the menu item itself, which ticks "Plain Color" as it is
// triggered: Cancel puts the tick back on the background in use.
TEST_F(FormMainAppearanceTest, CancelledPlainColourLeavesTheTickOnTheBackgroundInUse) {
  // Clouds is chosen first, so there is a picture in use to fall back to. Triggering the item
  // ticks Plain Color before the dialog opens, and the cancel must move the tick back.
  form_->MenuChoosePanelPicture(form_->MenuClouds);
  form_->MenuPlainBackgroundColor->trigger();
  EXPECT_TRUE(form_->MenuClouds->isChecked());
  EXPECT_FALSE(form_->MenuPlainBackgroundColor->isChecked());
  EXPECT_TRUE(PanelsShowPicture());

  // A plain colour in use keeps its tick too.
  ColorAnswers = {clTeal};
  // The first trigger takes teal. The second, with no scripted answer left, is the cancelled one,
  // and the tick and teal both stay.
  form_->MenuPlainBackgroundColor->trigger();
  ASSERT_TRUE(form_->MenuPlainBackgroundColor->isChecked());
  form_->MenuPlainBackgroundColor->trigger();
  EXPECT_TRUE(form_->MenuPlainBackgroundColor->isChecked());
  EXPECT_TRUE(PanelsShowColor(clTeal));
}

// Both row colours share one handler, told apart by the action passed in. Answers are consumed in
// call order: COLOR1, COLOR2, highlight, highlight text.
TEST_F(FormMainAppearanceTest, ListColoursAreStoredAndApplied) {
  ColorAnswers = {clYellow, clAqua, clGreen, clWhite};
  form_->MenuGridRowColor1Click(form_->MenuGridRowColor1);
  form_->MenuGridRowColor1Click(form_->MenuGridRowColor2);
  form_->Highlight1Click();
  form_->HighlightTextColor1Click();
  EXPECT_EQ(ReadIniColor("GRIDROW", "COLOR1", clBlack), clYellow);
  EXPECT_EQ(ReadIniColor("GRIDROW", "COLOR2", clBlack), clAqua);
  EXPECT_EQ(ReadIniColor("GRIDROW", "HighlightColor", clBlack), clGreen);
  EXPECT_EQ(ReadIniColor("GRIDROW", "HighlightFontColor", clBlack), clWhite);
  EXPECT_EQ(form_->GridRowColor1(), clYellow);
  EXPECT_EQ(form_->GridRowColor2(), clAqua);
  EXPECT_EQ(form_->GridHighlightColor(), clGreen);
  EXPECT_EQ(form_->GridHighlightTextColor(), clWhite);

  // The activation reads them back; with nothing stored: white, white, red, black.
  std::filesystem::remove(MainIniFileName());
  // With the file gone, activation falls back to the defaults named in the comment above.
  form_->FormActivate();
  EXPECT_EQ(form_->GridRowColor1(), clWhite);
  EXPECT_EQ(form_->GridHighlightColor(), clRed);
  EXPECT_EQ(form_->GridHighlightTextColor(), clBlack);
}

// The splitter starts red. Blue is stored by name as "clBlue" and applied to Splitter1 and
// Splitter2, while Splitter3 keeps red.
TEST_F(FormMainAppearanceTest, SplitterUnderTheListStaysRed) {
  form_->FormActivate();
  EXPECT_EQ(form_->SplitterColor(form_->Splitter1), clRed);
  ColorAnswers = {clBlue};
  form_->menucustomSplitterColorClick();
  EXPECT_EQ(ChooserInitial.back(), clRed);
  EXPECT_EQ(ReadIniString("Splitter", "Color", ""), "clBlue");
  EXPECT_EQ(form_->SplitterColor(form_->Splitter1), clBlue);
  EXPECT_EQ(form_->SplitterColor(form_->Splitter2), clBlue);
  EXPECT_EQ(form_->SplitterColor(form_->Splitter3), clRed);
}

// Each click flips the hints and stores the new state. Off is written "False" and on "TRUE", with
// different case.
TEST_F(FormMainAppearanceTest, HintsToggleAndAreStored) {
  form_->FormActivate();
  EXPECT_TRUE(form_->HintsOn1->isChecked());
  form_->HintsOn1Click();
  EXPECT_FALSE(form_->HintsShown());
  EXPECT_EQ(ReadIniString("Hints", "Hints", ""), "False");
  form_->HintsOn1Click();
  EXPECT_TRUE(form_->HintsShown());
  EXPECT_EQ(ReadIniString("Hints", "Hints", ""), "TRUE");
}

// The panel headings and the category caption: shaded labels at their own
// font size, red bold italic, shaded one pixel right and down.
TEST_F(FormMainAppearanceTest, HeadingsAreShadedLabelsThatKeepTheirSize) {
  // A nullptr caption skips the caption check. The category caption is set just below to a long
  // text, so the fit check has something to shrink.
  const std::pair<const char*, const char*> headings[] = {{"EZLabel3", "Prayer Items for Category"},
                                                          {"EZLabel2", "God's Answers"},
                                                          {"RxLabel4", "Attached Verse"},
                                                          {"RxLabel5", "My Thoughts"},
                                                          {"RxLabelPrayerCategory", nullptr}};
  form_->RxLabelPrayerCategory->SetCaption("\"Hallowed be thy name, thy kingdom come, thy will be done\"");
  for (auto [name, caption] : headings) {
    SCOPED_TRACE(name);
    auto* label = form_->findChild<TEZLabel*>(name);
    ASSERT_NE(label, nullptr);
    if (caption) {
      EXPECT_EQ(label->Caption(), caption);
    }
    // NormalFit leaves the font unscaled. A drawn size equal to the font's pixel size shows the
    // long caption was not shrunk to fit.
    EXPECT_EQ(label->AFitType(), NormalFit);
    EXPECT_EQ(label->AStyle3D(), Shadowed3d);
    EXPECT_EQ(label->AShadeLeftTop(), clNavy);
    EXPECT_EQ(label->AHShadeOffSet(), 1);
    EXPECT_EQ(label->AVShadeOffSet(), 1);
    EXPECT_EQ(label->Color(), clWhite);
    EXPECT_EQ(label->FontColor(), clRed);
    EXPECT_TRUE(label->font().bold());
    EXPECT_TRUE(label->font().italic());
    EXPECT_GE(label->font().pixelSize(), 15);
    EXPECT_LE(label->font().pixelSize(), 19);
    // Not fitted to its box: a long caption keeps the font's size.
    EXPECT_EQ(label->DrawnFontSize(), label->font().pixelSize());
    // The label is at least as tall as its size hint, so the caption is not clipped vertically.
    EXPECT_GE(label->height(), label->sizeHint().height());
  }
}

// Every listed name draws a 128 by 128 tile, and the hand pictures are 160 by 240. Names are
// matched with case: "marble", "X" and the empty name all throw EResNotFound.
TEST(PanelPictures, EveryNameDrawsATileAndOthersFail) {
  qttest::EnsureQtApplication();
  for (const std::string& name : PanelPictureNames()) {
    QPixmap picture = PanelPicture(name);
    EXPECT_EQ(picture.size(), QSize(128, 128)) << name;
  }
  // The hands are one picture and its mirror image, on a transparent ground.
  const QImage hands = PanelPicture("HANDS1").toImage();
  EXPECT_EQ(hands.size(), QSize(160, 240));
  EXPECT_EQ(qAlpha(hands.pixel(0, 0)), 0);
  EXPECT_EQ(PanelPicture("HANDSLEFT").toImage(), hands.mirrored(true, false));
  // HANDS1 must differ from its own mirror; otherwise a symmetric image would pass the HANDSLEFT
  // check trivially.
  EXPECT_NE(hands, hands.mirrored(true, false));
  for (const char* name : {"CLOSE", "ADD", "DELETE", "POST", "CANCEL", "PRAYER", "DELETEDONE", "CATEGORIES", "PRINT"}) {
    const QImage button = ButtonPicture(name).toImage();
    EXPECT_EQ(button.size(), QSize(16, 16)) << name;
    // At least one of two opposite corners must be transparent, showing the button is drawn on a
    // transparent ground rather than a filled square.
    EXPECT_TRUE(qAlpha(button.pixel(0, 15)) == 0 || qAlpha(button.pixel(15, 0)) == 0) << name;
  }
  EXPECT_THROW(ButtonPicture("X"), EResNotFound);
  EXPECT_THROW(PanelPicture("marble"), EResNotFound);
  EXPECT_THROW(PanelPicture(""), EResNotFound);
}

}  // namespace
}  // namespace orisonary::mainwintest
