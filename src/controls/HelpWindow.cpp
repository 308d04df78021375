#include "controls/HelpWindow.h"

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <QCursor>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include "controls/ProgramResources.h"

namespace orisonary {

namespace {

QString TopicPath(int topic) { return QStringLiteral(":/help/%1.html").arg(topic); }

// The window the help window belongs to: the modal window that is up, so
// that the help takes input beside it; else an active window that stays on
// top (the sign-in form), so that the help is not hidden behind it; else none.
QWidget* HelpOwner() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  QWidget* active = QApplication::activeWindow();
  if (active && active->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) return active;
  return nullptr;
}

}  // namespace

QUrl HelpTopicUrl(int topic) { return QUrl(QStringLiteral("qrc:/help/%1.html").arg(topic)); }

bool HelpTopicExists(int topic) {
  InitProgramResources();
  return topic > 0 && QFile::exists(TopicPath(topic));
}

QString HelpTopicHtml(int topic) {
  const std::optional<std::string> page =
      ReadProgramResource(TopicPath(HelpTopicExists(topic) ? topic : kHelpContentsTopic));
  return page ? QString::fromUtf8(page->data(), static_cast<qsizetype>(page->size())) : QString();
}

QString HelpTopicPopupHtml(int topic) {
  QString page = HelpTopicHtml(topic);
  const qsizetype body = page.indexOf(QLatin1String("<body>"));
  if (body >= 0) page.remove(0, body + 6);
  for (const char* end : {"<hr>", "</body>"}) {
    const qsizetype at = page.indexOf(QLatin1String(end));
    if (at >= 0) page.truncate(at);
  }
  return QStringLiteral("<html><body>") + page.trimmed() + QStringLiteral("</body></html>");
}

TFormHelp::TFormHelp(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("FormHelp");
  setWindowTitle("Orisonary Help");
  setAttribute(Qt::WA_DeleteOnClose);
  InitProgramResources();

  BtnBack_ = new QPushButton("&Back");
  BtnBack_->setObjectName("BtnHelpBack");
  BtnForward_ = new QPushButton("&Forward");
  BtnForward_->setObjectName("BtnHelpForward");
  BtnContents_ = new QPushButton("&Contents");
  BtnContents_->setObjectName("BtnHelpContents");
  Browser_ = new QTextBrowser;
  Browser_->setObjectName("HelpBrowser");
  Browser_->setOpenLinks(true);
  Browser_->setOpenExternalLinks(true);

  auto* bar = new QHBoxLayout;
  bar->addWidget(BtnBack_);
  bar->addWidget(BtnForward_);
  bar->addWidget(BtnContents_);
  bar->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(bar);
  layout->addWidget(Browser_, 1);

  BtnBack_->setEnabled(false);
  BtnForward_->setEnabled(false);
  connect(BtnBack_, &QPushButton::clicked, Browser_, &QTextBrowser::backward);
  connect(BtnForward_, &QPushButton::clicked, Browser_, &QTextBrowser::forward);
  connect(BtnContents_, &QPushButton::clicked, this, [this] { ShowTopic(kHelpContentsTopic); });
  connect(Browser_, &QTextBrowser::backwardAvailable, BtnBack_, &QPushButton::setEnabled);
  connect(Browser_, &QTextBrowser::forwardAvailable, BtnForward_, &QPushButton::setEnabled);
  connect(Browser_, &QTextBrowser::sourceChanged, this, [this] {
    setWindowTitle("Orisonary Help - " + Browser_->documentTitle());
  });

  setMinimumSize(360, 280);
  resize(640, 520);
}

void TFormHelp::ShowTopic(int topic) {
  Browser_->setSource(HelpTopicUrl(HelpTopicExists(topic) ? topic : kHelpContentsTopic));
}

int HelpTopicOfLink(const QUrl& link) {
  const QString name = link.fileName();
  if (!name.endsWith(QLatin1String(".html"))) return 0;
  bool number = false;
  const int topic = name.chopped(5).toInt(&number);
  return number ? topic : 0;
}

THelpPopup::THelpPopup() : QTextBrowser(nullptr) {
  setObjectName("HelpPopup");
  setWindowFlags(Qt::Popup);
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_NoMouseReplay);
  setOpenLinks(false);
  setFrameShape(QFrame::Box);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette p = palette();
  p.setColor(QPalette::Base, p.color(QPalette::ToolTipBase));
  p.setColor(QPalette::Text, p.color(QPalette::ToolTipText));
  setPalette(p);
  connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
    const int topic = HelpTopicOfLink(link);
    close();
    if (topic > 0) HelpViewer().ShowTopic(topic, THelpWindow::Normal);
  });
}

// As wide as a short paragraph reads well, as high as the text, both within
// the screen; placed at the point, moved in where it would leave the screen.
void THelpPopup::ShowTopic(int topic, const QPoint& at) {
  setHtml(HelpTopicPopupHtml(topic));
  const QScreen* screen = QGuiApplication::screenAt(at);
  const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  // The text is laid out at a fixed width, the pop-up's less its frame
  // (and the scroll bar when the text is taller than it may be).
  const int frame = 2 * frameWidth();
  const int textWidth = std::min(fontMetrics().averageCharWidth() * 48, area.width() - 8) - frame;
  setLineWrapMode(QTextEdit::FixedPixelWidth);
  setLineWrapColumnOrWidth(textWidth);
  document()->setTextWidth(textWidth);
  const int whole = static_cast<int>(std::ceil(document()->size().height())) + frame;
  const int height = std::min(whole, area.height() * 2 / 3);
  const bool scrolls = height < whole;
  setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  const int bar = scrolls ? style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this) : 0;
  resize(textWidth + frame + bar, height);
  QPoint place = at;
  place.setX(std::clamp(place.x(), area.left(), area.right() - this->width()));
  place.setY(std::clamp(place.y(), area.top(), area.bottom() - this->height()));
  move(place);
  show();
}

// While a pop-up is up, every press of the program, wherever it lands, is
// sent to the pop-up. A text browser handles presses in its viewport only and
// leaves those on itself unhandled, outside included; so a press outside is
// taken here: it closes the pop-up and goes on, with its release, to the
// window it landed on, as a click there (a window that a modal dialog blocks
// drops it). The release is given at once because the real one may never
// come: the pop-up's window held the mouse, and the window system gives the
// release to that window, gone by then, when it comes before the pop-up let
// go. A real release that does come finds no press and is dropped. Qt's own
// replay of such presses is off: it does not come on every window system,
// and the press must not arrive twice.
bool THelpPopup::event(QEvent* event) {
  if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
    return QTextBrowser::event(event);
  const auto* mouse = static_cast<QMouseEvent*>(event);
  if (rect().contains(mouse->position().toPoint())) return true;
  const QPoint global = mouse->globalPosition().toPoint();
  close();
  QWidget* under = QApplication::widgetAt(global);
  QWindow* window = under ? under->window()->windowHandle() : nullptr;
  if (!window) return true;
  const QPoint local = window->mapFromGlobal(global);
  QMouseEvent press(QEvent::MouseButtonPress, local, global, mouse->button(), mouse->buttons(), mouse->modifiers(),
                    mouse->pointingDevice());
  QCoreApplication::sendEvent(window, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, mouse->button(), mouse->buttons() & ~mouse->button(),
                      mouse->modifiers(), mouse->pointingDevice());
  QCoreApplication::sendEvent(window, &release);
  return true;
}

void THelpPopup::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QTextBrowser::keyPressEvent(event);
}

void THelpBrowserViewer::ShowTopic(int topic, THelpWindow window) {
  if (window == THelpWindow::Popup) {
    if (popup_) popup_->close();
    popup_ = new THelpPopup;
    // Shown once the menu that asked for it has closed, so that the pop-up
    // is the one that takes the mouse.
    QTimer::singleShot(0, popup_, [popup = popup_, topic, at = QCursor::pos()] { popup->ShowTopic(topic, at); });
    return;
  }
  QWidget* owner = HelpOwner();
  if (window_ && window_->parentWidget() != owner) {
    window_->close();
    window_ = nullptr;
  }
  if (!window_) {
    window_ = new TFormHelp(owner);
    if (owner && owner->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
      window_->setWindowFlag(Qt::WindowStaysOnTopHint);
    // Over the window that asked, never larger than the screen.
    if (const QScreen* screen = QGuiApplication::screenAt(QCursor::pos())) {
      const QRect area = screen->availableGeometry();
      window_->resize(window_->size().boundedTo(area.size() * 9 / 10));
      window_->move(area.center() - window_->rect().center());
    }
  }
  window_->ShowTopic(topic);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

int THelpKey::ContextOf(const QWidget* widget) {
  if (!widget) return 0;
  const int own = widget->window()->property("HelpKeyContext").toInt();
  if (own > 0) return own;
  for (; widget; widget = widget->parentWidget()) {
    const int context = widget->property("HelpContext").toInt();
    if (context > 0) return context;
    if (widget->isWindow()) break;
  }
  return 0;
}

bool THelpKey::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier) return false;
  // The key goes to the focused widget first and then up its parents; the
  // first delivery either finds a context up that chain or none does.
  const auto* widget = qobject_cast<QWidget*>(watched);
  const int context = ContextOf(widget);
  if (context <= 0) return false;
  HelpViewer().ShowTopic(context, THelpWindow::Normal);
  return true;
}

}  // namespace orisonary
