// The window driver on Qt (see Driver.h): QTest key and mouse events under the offscreen
// platform. Keys go to the form's window, which hands them to the focused widget as a
// keyboard's would; typed characters go to the focused widget with their text.
#include "Driver.h"

#include "Application.h"
#include "QtViews.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QtTest>

namespace {

// Climbs to the top-level widget that holds the control; for a form itself that is the form's own
// widget.
QWidget* FormWidget(TControl* control) {
  return QtWidget(control)->window();
}

// Show must come first: it records the window that Key and HoldKey send to and that Shortcut falls
// back on. Type and Paste go to the application's focus widget instead, so they need an active
// window with a focused control, which Focus arranges.
class TQtDriver : public TWindowDriver {
public:
  void Start() override { Application->Initialize(); }

  void Show(TForm* form) override {
    form->Show();
    // Qt reports an application focus widget only within the active window, so Show activates the
    // form and waits before any keys are sent.
    QApplication::setActiveWindow(QtWidget(form));
    (void)QTest::qWaitForWindowActive(QtWidget(form));
    Window = QtWidget(form);
  }

  void ProcessEvents() override { QApplication::processEvents(); }

  void Focus(TControl* control) override {
    QApplication::setActiveWindow(FormWidget(control));
    QtWidget(control)->setFocus(Qt::OtherFocusReason);
  }

  // Compares widgets along the tab chain, so focus on a control outside the chain gives nullptr,
  // just as no focus does.
  TControl* Focused(TForm* form) override {
    // The window's own focus widget: the one that takes the keys once it is active.
    for (TControl* control : form->TabChain())
      if (QtWidget(form)->focusWidget() == QtWidget(control)) return control;
    return nullptr;
  }

  void Type(const std::string& text) override {
    for (const QChar c : QString::fromStdString(text)) {
      // Qt's codes for ASCII letters are their capitals: 'a' (97) becomes 65, Qt::Key_A. The text
      // passed along keeps the real case, and characters from 128 up are carried by that text
      // alone.
      const auto key =
          c.unicode() < 128 ? static_cast<Qt::Key>(c.toUpper().unicode()) : Qt::Key_unknown;
      // Looked up again for each character, because handling the previous one may have moved the
      // focus.
      QWidget* target = QApplication::focusWidget();
      QTest::sendKeyEvent(QTest::Press, target, key, QString(c), Qt::NoModifier);
      QTest::sendKeyEvent(QTest::Release, target, key, QString(c), Qt::NoModifier);
    }
  }

  void Key(TKey key, int modifiers) override {
    QTest::keyClick(Window->windowHandle(), QtKey(key), QtModifiers(key, modifiers));
  }

  void HoldKey(TKey key) override {
    QWindow* window = Window->windowHandle();
    QTest::keyPress(window, QtKey(key));
    // The final true marks this press as an auto-repeat, so one hold is a press, one repeat and a
    // release. Return carries "\r" as its text, as a real key press would.
    QTest::simulateEvent(window, true, QtKey(key), QtModifiers(key, NoModifier),
                         key == Return ? QString("\r") : QString(), true);
    QTest::keyRelease(window, QtKey(key));
  }

  // A negative start puts the cursor at the end with nothing selected and ignores length.
  void Select(TEdit* edit, int start, int length) override {
    if (start < 0)
      QtLineEdit(edit)->end(false);
    else
      QtLineEdit(edit)->setSelection(start, length);
  }

  std::string SelectedText(TEdit* edit) override {
    return QtLineEdit(edit)->selectedText().toStdString();
  }

  void Paste(const std::string& text) override {
    QApplication::clipboard()->setText(QString::fromStdString(text));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
  }

  void Shortcut(const std::string& keys) override {
    // Only the first combination of the sequence is sent: "Ctrl+S" yields Qt::Key_S with the
    // control modifier.
    const QKeyCombination key = QKeySequence(QString::fromStdString(keys))[0];
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : Window;
    QTest::keyClick(target, key.key(), key.keyboardModifiers());
  }

  void Click(TControl* control) override { QTest::mouseClick(QtWidget(control), Qt::LeftButton); }

  void ClickAt(TControl* control, int x, int y) override {
    QTest::mouseClick(QtWidget(control), Qt::LeftButton, {}, QPoint(x, y));
  }

  void ClickColumn(TListView* list, int column) override {
    QHeaderView* header = QtTableView(list)->horizontalHeader();
    // Mouse events of a header are handled through its viewport, and the section position already
    // allows for scrolling. A section at 120 in a header 24 high is clicked at (125, 12).
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
  }

  int Rows(TListView* list) override { return QtTableView(list)->model()->rowCount(); }

  std::string Cell(TListView* list, int row, int column) override {
    return QtTableView(list)->model()->index(row, column).data().toString().toStdString();
  }

  void DropOnRow(TListView* list, int row, const std::vector<std::string>& files) override {
    QTableView* table = QtTableView(list);
    // Can live on the stack, since sendEvent returns only after the event has been handled.
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& file : files)
      urls.push_back(QUrl::fromLocalFile(QString::fromStdString(file)));
    data.setUrls(urls);
    // visualRect answers in viewport coordinates, which is why the events below go to the viewport
    // and not to the table.
    const QPoint at = table->visualRect(table->model()->index(row, 0)).center();
    // As the system delivers a drag: it enters, moves over the row, and is dropped there.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(table->viewport(), &drop);
  }

  bool Close(TForm* form) override { return QtWidget(form)->close(); }

  void After(int ms, std::function<void()> fn) override { QTimer::singleShot(ms, fn); }

  // Call this before the dialog opens. A modal dialog runs its own event loop, in which the timer
  // still fires and finds it. The caller's seen vector must outlive the polling, which goes on
  // until it holds count entries.
  void AnswerRealDialogs(const std::string& fileName, std::vector<std::string>& seen,
                         std::size_t count) override {
    // The driver keeps the answer alive; the answer calls itself again through a plain
    // pointer (a shared pointer to itself would never be freed).
    RealDialogAnswer = std::make_shared<std::function<void()>>();
    std::function<void()>* answer = RealDialogAnswer.get();
    *answer = [answer, fileName, &seen, count]() {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* files = qobject_cast<QFileDialog*>(modal)) {
        seen.push_back("file dialog");
        files->selectFile(QString::fromStdString(fileName));
        // accept is protected in QFileDialog, so it is called by name through the meta-object; the
        // direct connection runs it at once.
        QMetaObject::invokeMethod(files, "accept", Qt::DirectConnection);
      } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        seen.push_back(box->windowTitle().toStdString() + " | " + box->text().toStdString() +
                       " | " +
                       (box->icon() == QMessageBox::Critical ? "error icon" : "other icon"));
        QTest::mouseClick(box->buttons().value(0), Qt::LeftButton);
      }
      // Polls every 10 ms; a tick that finds no known dialog adds nothing and tries again.
      if (seen.size() < count) QTimer::singleShot(10, *answer);
    };
    QTimer::singleShot(0, *answer);
  }

  // Also armed before the prompt opens. It retries until a modal dialog with a "folderEdit" line
  // appears, types the folder there and presses Return. The answered flag is set only after those
  // keys are handled, so it must still exist then.
  void AnswerFolderPrompt(const std::string& folder, bool& answered) override {
    FolderAnswer = std::make_shared<std::function<void()>>();
    std::function<void()>* answer = FolderAnswer.get();
    *answer = [answer, folder, &answered]() {
      QWidget* dialog = QApplication::activeModalWidget();
      auto* line = dialog ? dialog->findChild<QLineEdit*>("folderEdit") : nullptr;
      if (line == nullptr) {
        QTimer::singleShot(10, *answer);
        return;
      }
      QTest::keyClicks(line, QString::fromStdString(folder));
      QTest::keyClick(line, Qt::Key_Return);
      answered = true;
    };
    QTimer::singleShot(0, *answer);
  }

  TBounds Bounds(TControl* control) override {
    const QRect r = QtWidget(control)->geometry();
    return {r.x(), r.y(), r.width(), r.height()};
  }

  bool HasIcon(TForm* form) override { return !QtWidget(form)->windowIcon().isNull(); }

  // Qt lays out in its own device-independent pixels, 96 to the inch.
  int Dpi(TForm*) override { return 96; }

  TBounds OuterBounds(TForm* form) override {
    // The offscreen platform has no frame: the classic one's 4-pixel border and 19-pixel
    // caption stand around the client area.
    const QRect r = QtWidget(form)->geometry();
    // 8 is the border on both sides, and 27 is the 19-pixel caption plus the border above and
    // below: a 300 by 200 client area gives 308 by 227.
    return {r.x(), r.y(), r.width() + 8, r.height() + 27};
  }

  bool BusyCursor() override {
    // Null when no override cursor is set, which counts as not busy.
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
  }

private:
  static Qt::Key QtKey(TKey key) {
    switch (key) {
    case Tab:
      return Qt::Key_Tab;
    case Return:
      return Qt::Key_Return;
    case KeypadEnter:
      return Qt::Key_Enter;
    case Escape:
      return Qt::Key_Escape;
    case Space:
      return Qt::Key_Space;
    case Backspace:
      return Qt::Key_Backspace;
    }
    return Qt::Key_unknown;
  }
  static Qt::KeyboardModifiers QtModifiers(TKey key, int modifiers) {
    // The keypad flag follows from the key itself, so callers pass only Ctrl, Alt and Meta bits,
    // which may be combined.
    Qt::KeyboardModifiers qt = key == KeypadEnter ? Qt::KeypadModifier : Qt::NoModifier;
    if (modifiers & Ctrl) qt |= Qt::ControlModifier;
    if (modifiers & Alt) qt |= Qt::AltModifier;
    if (modifiers & Meta) qt |= Qt::MetaModifier;
    return qt;
  }

  QWidget* Window = nullptr;
  // Owns the function that queued timers reach through a plain pointer, so it must stay in place
  // until the last of them has run.
  std::shared_ptr<std::function<void()>> RealDialogAnswer;
  std::shared_ptr<std::function<void()>> FolderAnswer;
};

} // namespace

TWindowDriver& Driver() {
  // Built on the first call and shared by all later ones, so the shown window and the pending
  // answers carry over between calls.
  static TQtDriver driver;
  return driver;
}
