/*
 * The about box: a panel that can scroll the credits over itself holds a drawn candle, the program
 * name with a shadow, the version, and a mail address that opens a new message when clicked. The
 * credits start and stop from a double click on the panel or from the Credits button, both through
 * ToggleCredits. Closing first stops the scroll through FormClose, then lets QDialog close the
 * box, which deletes itself.
 */
#include "app/forms/FormAbout.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "controls/SecretPanel.h"
#include "controls/EZLabel.h"
#include "platform/MyUnit.h"

namespace orisonary {

// By default the link goes to QDesktopServices, and Execute passes back its bool result: whether
// the system took the address.
TURL::TURL() : Open([](const QUrl& url) { return QDesktopServices::openUrl(url); }) {}

const QString TFormAbout::kAuthorMail = "orisonary@example.org";

QStringList TFormAbout::CreditLines() {
  const QStringList groups[] = {
      {"CREDITS"},
      {"Scripture quotations marked KJV", "are from the King James Version", "of the Bible, in the public domain."},
      {"Scripture quotations marked NIV", "are taken from the Holy Bible,", "New International Version,",
       "used by permission.", "All rights reserved."},
      {"Scripture quotations marked NLT", "are taken from the Holy Bible,", "New Living Translation,",
       "used by permission of Tyndale House", "Publishers. All rights reserved."},
      {"Written by", "the Orisonary authors"},
      {"With thanks to", "everyone who tested the journal", "and prayed for its making"},
      {"Built with", "Qt", "Hunspell", "FluidSynth", "libxlsxwriter", "zlib"},
      {"Music", "Hymn tunes from the public domain,", "played through the TimGM6mb soundfont"},
  };
  QStringList lines;
  for (const QStringList& group : groups) {
    // Two empty lines go between groups but none before the first, so the list opens "CREDITS",
    // "", "", then the KJV group's first line.
    if (!lines.isEmpty()) lines << "" << "";
    lines << group;
  }
  return lines;
}

namespace {

// The picture at the top left: a lit candle.
QPixmap PrayingPicture() {
  // On a transparent 40 by 56 pixmap, every shape is centred on x = 20: the body from x 14 to 26
  // and y 22 to 54, and the orange flame from y 4 to 20 with a paler core drawn after it, inside
  // it.
  QPixmap picture(40, 56);
  picture.fill(Qt::transparent);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(250, 240, 200));
  painter.drawRect(14, 22, 12, 32);
  painter.setBrush(QColor(255, 170, 0));
  painter.drawEllipse(QRectF(15, 4, 10, 16));
  painter.setBrush(QColor(255, 240, 120));
  painter.drawEllipse(QRectF(17.5, 10, 5, 9));
  return picture;
}

}  // namespace

TFormAbout::TFormAbout(QWidget* parent) : QDialog(parent) {
  setObjectName("FormAbout");
  setWindowTitle("About");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_DeleteOnClose);
  // The link mails the same address the label shows, since both take kAuthorMail.
  URL1.Address = kAuthorMail;
  BuildControls();
  // 355 x 221, or larger where the controls need more in the font in use.
  setFixedSize(QSize(355, 221).expandedTo(minimumSizeHint()));
  ok_->setFocus();
}

void TFormAbout::BuildControls() {
  auto* outer = new QGridLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  panel_ = new TSecretPanel(this);
  panel_->setObjectName("SecretPanel1");
  panel_->setToolTip("Double Click to toggle credits on and off.");
  QFont creditFont("Arial Narrow");
  creditFont.setPixelSize(17);
  creditFont.setBold(true);
  panel_->setFont(creditFont);
  panel_->TextColor = clRed;
  panel_->SetInterval(20);
  panel_->SetLines(CreditLines());
  outer->addWidget(panel_, 0, 0);

  auto* grid = new QGridLayout(panel_);
  auto* picture = new QLabel(panel_);
  picture->setObjectName("BitmapPraying");
  picture->setPixmap(PrayingPicture());
  grid->addWidget(picture, 0, 0, 2, 1, Qt::AlignLeft | Qt::AlignTop);

  name_ = new TEZLabel(panel_);
  name_->setObjectName("LabelProgramName");
  name_->SetCaption(QString::fromLatin1(ApplicationTitle));
  name_->SetFontColor(clMaroon);
  name_->SetAStyle3D(Shadowed3d);
  // The shadow falls to the lower right.
  name_->SetAHShadeOffSet(2);
  name_->SetAVShadeOffSet(2);
  QFont nameFont = font();
  nameFont.setPixelSize(18);
  nameFont.setBold(true);
  name_->setFont(nameFont);
  // The name keeps its 18 pixels: the label is as high as the letters with
  // their descenders and the shadow below them, and as wide.
  name_->SetAFitType(NormalFit);
  const QFontMetrics nameMetrics(nameFont);
  name_->setMinimumSize(nameMetrics.horizontalAdvance(name_->Caption()) + 2 + 4, nameMetrics.height() + 2 + 2);
  grid->addWidget(name_, 0, 1, 1, 2);

  version_ = new QLabel(" Version 1.0", panel_);
  version_->setObjectName("LabelVersion");
  grid->addWidget(version_, 1, 1, 1, 2);

  auto* bevel = new QFrame(panel_);
  bevel->setObjectName("Bevel1");
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  grid->addWidget(bevel, 2, 0, 1, 3);

  auto* contact = new QLabel("Contact author by E-mail at", panel_);
  contact->setObjectName("Label4");
  grid->addWidget(contact, 3, 0, 1, 3);

  mail_ = new QLabel(kAuthorMail, panel_);
  mail_->setObjectName("Label1");
  mail_->setStyleSheet("color: blue; background-color: silver;");
  mail_->setCursor(Qt::PointingHandCursor);
  // A QLabel sends no click signal, so the label's events pass through eventFilter, which turns a
  // left-button release into Label1Click.
  mail_->installEventFilter(this);
  grid->addWidget(mail_, 4, 0, 1, 3);

  ok_ = new QPushButton("Close", panel_);
  ok_->setObjectName("OkBtn");
  ok_->setDefault(true);
  credit_ = new QPushButton("Credits", panel_);
  credit_->setObjectName("BitBtnCredit");
  // The buttons take columns 1 and 2 under the name, leaving column 0, below the picture, empty.
  grid->addWidget(credit_, 5, 1);
  grid->addWidget(ok_, 5, 2);

  connect(panel_, &TSecretPanel::DoubleClicked, this, &TFormAbout::SecretPanel1DblClick);
  connect(credit_, &QPushButton::clicked, this, &TFormAbout::BitBtnCreditClick);
  connect(ok_, &QPushButton::clicked, this, &TFormAbout::OkBtnClick);
}

// The panel keeps whether it scrolls, so both handlers flip the same state and never fall out of
// step.
void TFormAbout::ToggleCredits() { panel_->SetActive(!panel_->Active()); }

void TFormAbout::SecretPanel1DblClick() { ToggleCredits(); }

void TFormAbout::BitBtnCreditClick() { ToggleCredits(); }

void TFormAbout::Label1Click() { URL1.Execute(); }

void TFormAbout::OkBtnClick() { close(); }

// Stopping the scroll here runs before QDialog::closeEvent, so the panel stops before the box
// deletes itself.
void TFormAbout::FormClose() { panel_->SetActive(false); }

void TFormAbout::closeEvent(QCloseEvent* event) {
  FormClose();
  QDialog::closeEvent(event);  // accepted: the box is deleted (WA_DeleteOnClose)
}

bool TFormAbout::eventFilter(QObject* watched, QEvent* event) {
  // Only a left-button release counts, and the event still goes on to the base filter, so the
  // label handles it as usual.
  if (watched == mail_ && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
    Label1Click();
  return QDialog::eventFilter(watched, event);
}

TFormAbout* ShowAboutBox(QWidget* parent) {
  // Shown without a modal loop, the box deletes itself when it closes, so a caller that keeps the
  // returned pointer must not use it after that.
  auto* box = new TFormAbout(parent);
  box->show();
  return box;
}

}  // namespace orisonary
