// The real TForm1 driven under the offscreen platform: its window, the key filter and the
// trim through real key events and a paste, the link button, and both commands with
// their main paths, their end addresses and file names, and each of their failures with
// the exact message the user reads.
//
// Dialogs go through the platform layer's seam: each test queues the file names its
// dialogs will answer with and then reads back what was shown. One test answers real Qt
// dialogs instead. After every test, cleanup checks that no dialog went unanswered or was
// left open and that no file under the test's folder is still open.
#include "Guards.h"
#include "Main.h"
#include "QtPlatform.h"
#include "Watchdog.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using TBytes = std::string;

// Example 1 of the packed format: the block of "abababab", 7 bytes, 8 fetched.
const TBytes ExampleBlock("\x20\x28\xC0\x61\x62\x80\x3F", 7);

// Copies by the string's length, not up to a terminator, so zero bytes inside the data survive the
// change to the codec's array type.
TByteArray ToArray(const TBytes& bytes) {
  return TByteArray(bytes.begin(), bytes.end());
}

// The packed block of plain, by the codec.
TBytes Pack(const TBytes& plain) {
  // Compress writes into an array that is already there, so it is sized for the longest block this
  // many plain bytes can give and cut to the returned length afterwards.
  TByteArray packed(MaxPackedSize(plain.size()), 0);
  TLZ codec;
  const std::int32_t size =
      codec.Compress(ToArray(plain), packed, static_cast<std::uint32_t>(plain.size()));
  return TBytes(packed.begin(), packed.begin() + size);
}

// Bytes that no encoder can shorten much, always the same.
TBytes Noise(std::size_t count) {
  TBytes bytes(count, 0);
  // The fixed start value makes each call give the same bytes, and a shorter result is the
  // beginning of a longer one.
  std::uint32_t state = 12345;
  for (auto& byte : bytes) {
    // The unsigned state wraps at 32 bits. Its top byte is taken because the low bits of such a
    // generator repeat after a few steps. The first state is 3554416254, so the first byte is 211.
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// Counts the events of one kind that reach a widget.
class TEventCounter : public QObject {
public:
  // Installs itself as an event filter, so it sees what is sent to this one widget and not what
  // goes to its children. Qt takes the filter off again when the counter is destroyed.
  TEventCounter(QWidget* widget, QEvent::Type type) : Type(type) {
    widget->installEventFilter(this);
  }
  int Count = 0;

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == Type) ++Count;
    // False passes the event on to the widget. True would swallow it, and a counted paint would
    // then not be carried out.
    return false;
  }

private:
  QEvent::Type Type;
};

// Gives nullopt for a file that can't be opened and an empty string for an empty file. A test that
// expects an empty output therefore fails when no file was written at all.
std::optional<TBytes> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return TBytes(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// QtTest runs each private slot as a test, with init before and cleanup after it, and again for
// each row a matching _data slot gives. The helpers stand outside the slots section, so they
// aren't run as tests. Besides its members the class changes UrlOpener, CompressCall and
// DecompressCall, which outlive a single test and which cleanup has to put back.
class TWindowTest : public QObject {
  Q_OBJECT

private:
  // Made anew by init and deleted by cleanup, which removes the folder with its files, so a test
  // can count directory entries without finding those of the test before.
  std::unique_ptr<QTemporaryDir> Folder;
  std::unique_ptr<TForm1> Form;
  std::unique_ptr<TWatchdog> Watchdog;
  // What UrlOpener held before init replaced it; cleanup puts it back.
  std::function<bool(const std::string&)> SavedOpener;
  // The addresses the link button asked to open, in order. The opener set by init appends to it
  // instead of starting a browser.
  std::vector<std::string> OpenedUrls;

  // Builds the name only. Nothing is created, so the tests also use it for files that must be
  // missing.
  std::string Path(const std::string& name) const {
    return Folder->filePath(QString::fromStdString(name)).toStdString();
  }
  // The stream is a temporary that is closed at the end of its statement, so the bytes are on disk
  // and no handle is left when the path is returned. A file of the same name is replaced.
  std::string Put(const std::string& name, const TBytes& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }

  // Files under the test's folder that this process holds open.
  std::vector<std::string> OpenFiles() const {
    std::vector<std::string> open;
    // The links under /proc/self/fd show resolved paths, so the folder's own path is resolved as
    // well; otherwise a symlink on the way to the temporary folder would hide every match. The
    // closing slash keeps out a neighbour whose name merely begins the same. The folder must still
    // exist, or canonical throws.
    const std::string prefix = fs::canonical(Folder->path().toStdString()).string() + "/";
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
      // A descriptor can be gone by the time its link is read, such as one used for the listing
      // itself. The error code makes that entry be skipped instead of throwing.
      std::error_code error;
      const fs::path target = fs::read_symlink(entry.path(), error);
      // rfind with position 0 compares at the start alone, so this asks whether the target begins
      // with the prefix.
      if (!error && target.string().rfind(prefix, 0) == 0) open.push_back(target.string());
    }
    return open;
  }

  QLineEdit* OffsetLine() const { return QtLineEdit(Form->Offset); }

  // Types text into widget one key at a time, as a keyboard would, characters outside
  // Latin-1 included.
  static void Type(QWidget* widget, const QString& text) {
    for (const QChar c : text) {
      // Qt's key codes for ASCII are the codes of the upper-case characters, so "f" is sent as the
      // F key. The text sent with the event keeps the case and also carries characters that have
      // no such code.
      const auto key =
          c.unicode() < 128 ? static_cast<Qt::Key>(c.toUpper().unicode()) : Qt::Key_unknown;
      QTest::sendKeyEvent(QTest::Press, widget, key, QString(c), Qt::NoModifier);
      QTest::sendKeyEvent(QTest::Release, widget, key, QString(c), Qt::NoModifier);
    }
  }

  // Presses a button as the user does.
  void Press(TButton* button) { QTest::mouseClick(QtPushButton(button), Qt::LeftButton); }

  // One letter for each dialog shown so far, in order. In these tests O is the open dialog, S the
  // save dialog, E the error report and M the message after a failed proof. "OSE" thus means that
  // the command reached the save dialog and then failed.
  static std::string Kinds() { return TDialogSeam::Kinds(); }
  static std::string LastText() { return TDialogSeam::LastText(); }

  // Runs the Decompress command on input with Offset holding offset; saveAs empty cancels
  // the save dialog.
  void Decompress(const std::string& input, const std::string& offset, const std::string& saveAs) {
    // Set from code, the text doesn't pass the key filter, so tests can also put in addresses that
    // couldn't be typed, such as "$zz".
    Form->Offset->SetText(offset);
    // Answers are used in the order they are queued: first the open dialog, then the save dialog.
    // This helper suits commands that get as far as saving, since an unused answer makes cleanup
    // fail. Tests of earlier failures queue the input alone and press the button themselves.
    TDialogSeam::QueueFileName(input);
    if (saveAs.empty())
      TDialogSeam::QueueCancel();
    else
      TDialogSeam::QueueFileName(saveAs);
    // The click returns when the command has ended, its dialogs included, so callers can check the
    // results on the next line.
    Press(Form->Button2);
  }

private slots:
  void init() {
    // Started before the rest, so the time spent setting up counts as well. A dialog still open
    // after 20 seconds is closed and reported; after 120 seconds the whole process ends.
    Watchdog = std::make_unique<TWatchdog>(QTest::currentTestFunction(), std::chrono::seconds(20),
                                           std::chrono::seconds(120));
    Folder = std::make_unique<QTemporaryDir>();
    QVERIFY(Folder->isValid());
    // The seam takes over before the form exists, so no command can bring up a real dialog unless
    // a test resets the seam first.
    TDialogSeam::Start();
    // Must come before the assignment below, or cleanup would put the recording opener back
    // instead of the earlier one.
    SavedOpener = UrlOpener;
    OpenedUrls.clear();
    UrlOpener = [this](const std::string& url) {
      OpenedUrls.push_back(url);
      return true;
    };
    // The error reports use this title as their caption, and the failure tests compare with it.
    // The form's own caption is a different text, with the version in it.
    Application->Title = "RUVO CODEC";
    Form = std::make_unique<TForm1>(nullptr);
    Form->Show();
  }

  // Works in three steps: note what the test left, restore everything, then check. A failing
  // QVERIFY returns at once, so a check placed before the restoring would let one test's replaced
  // calls and dialogs leak into the next.
  void cleanup() {
    // Copied now because the watchdog, which owns this text, is destroyed below.
    const std::string leftOpen = Watchdog->LeftOpen;
    // Taken while the form and the folder are still there: a file that the form's destruction
    // would close still counts, and OpenFiles needs the folder to resolve its path.
    const auto openFiles = OpenFiles();
    const bool answersLeft = !TDialogSeam::Answers.empty();
    bool unexpected = false;
    for (const auto& shown : TDialogSeam::Shown)
      unexpected = unexpected || shown.Unexpected;
    Form.reset();
    TDialogSeam::Reset();
    UrlOpener = SavedOpener;
    // Both codec calls go back to the plain ones. Tests put in lambdas that throw, spoil a byte or
    // refer to a gate on their own stack, and such a gate is gone by now.
    CompressCall = [](TLZ& codec, const TByteArray& plain, TByteArray& destination,
                      std::uint32_t size) { return codec.Compress(plain, destination, size); };
    DecompressCall = [](TLZ& codec, const TByteArray& source, TByteArray& dest) {
      return codec.Decompress(source, dest);
    };
    const bool busyCursorLeft = QApplication::overrideCursor() != nullptr;
    // Qt keeps override cursors on a stack, so one call takes off just the topmost. The loop
    // empties the stack, after the line above has noted whether anything was on it.
    while (QApplication::overrideCursor())
      QApplication::restoreOverrideCursor();
    Watchdog.reset();
    Folder.reset();
    QVERIFY2(leftOpen.empty(), ("dialog left open: " + leftOpen).c_str());
    // The front of an empty vector may not be read, hence the choice. The name is needed for the
    // failure text alone.
    const std::string firstOpen = openFiles.empty() ? "" : openFiles.front();
    QVERIFY2(openFiles.empty(), ("file left open: " + firstOpen).c_str());
    QVERIFY2(!unexpected, "a dialog was shown that the test did not expect");
    QVERIFY2(!answersLeft, "a queued dialog answer was not used");
    QVERIFY2(!busyCursorLeft, "the busy cursor was left on");
    // After any command, whether finished, cancelled or failed, none of these three may still hold
    // anything.
    QVERIFY(!InFile && !OutFile && !Codec);
  }

  // ---- The window

  void windowHasItsCaptionControlsAndTabOrder() {
    QCOMPARE(Form->Caption(), std::string("RUVO CODEC v1.01"));
    QVERIFY(!QtWidget(Form.get())->windowIcon().isNull());
    QCOMPARE(QtWidget(Form.get())->font().pixelSize(), 11);

    struct TPlace {
      QWidget* Widget;
      int Left, Top, Width, Height;
    };
    const std::vector<TPlace> places = {
        {QtWidget(Form->SpeedButton1), 96, 224, 73, 22}, {QtWidget(Form->Button1), 96, 152, 75, 25},
        {QtWidget(Form->Button2), 96, 192, 75, 25},      {QtWidget(Form->Offset), 88, 72, 121, 21},
        {QtWidget(Form->EndAddress), 88, 96, 121, 21},
    };
    for (const auto& place : places)
      QCOMPARE(place.Widget->geometry(), QRect(place.Left, place.Top, place.Width, place.Height));
    // The labels are checked by position alone; their width and height are left open here.
    QCOMPARE(QtWidget(Form->Label1)->pos(), QPoint(16, 72));
    QCOMPARE(QtWidget(Form->Label2)->pos(), QPoint(16, 96));

    QCOMPARE(Form->Label1->Caption(), std::string("Start Address"));
    QCOMPARE(Form->Label2->Caption(), std::string("End Address"));
    QCOMPARE(Form->Button1->Caption(), std::string("Compress"));
    QCOMPARE(Form->Button2->Caption(), std::string("Decompress"));
    QCOMPARE(Form->SpeedButton1->Caption(), std::string("TOLVARIK"));
    QCOMPARE(Form->Offset->Text(), std::string("$0"));
    QCOMPARE(Form->EndAddress->Text(), std::string());

    // Only the link button has a hint; it is flat, blue and takes no focus.
    QCOMPARE(Form->SpeedButton1->Hint(), std::string("go to tolvarik site"));
    for (TControl* control : std::vector<TControl*>{Form->Label1, Form->Label2, Form->Button1,
                                                    Form->Button2, Form->Offset, Form->EndAddress})
      QVERIFY(control->Hint().empty());
    QVERIFY(QtToolButton(Form->SpeedButton1)->autoRaise());
    // Without focus the link button also stays out of the Tab chain checked below, which has four
    // controls for the form's three buttons and two edit lines.
    QCOMPARE(QtToolButton(Form->SpeedButton1)->focusPolicy(), Qt::NoFocus);
    QCOMPARE(QtWidget(Form->SpeedButton1)->palette().color(QPalette::ButtonText),
             QColor(0, 0, 255));

    // Tab runs Compress, Decompress, start address, end address, and round again.
    const std::vector<QWidget*> chain = {QtWidget(Form->Button1), QtWidget(Form->Button2),
                                         QtWidget(Form->Offset), QtWidget(Form->EndAddress)};
    // A widget in an inactive window doesn't get the application's focus, so focusWidget() would
    // be null and the key presses below would have no target.
    QApplication::setActiveWindow(QtWidget(Form.get()));
    chain[0]->setFocus();
    // The index runs one past the end and wraps: with four controls, i = 4 compares with chain[0],
    // which proves that Tab leads from the end address back to Compress.
    for (std::size_t i = 1; i <= chain.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), chain[i % chain.size()]);
    }
  }

  // Enter and the keypad's Enter press the focused button, sent to the window as a
  // keyboard would; in the start address Enter does nothing.
  void enterPressesTheFocusedButton() {
    QApplication::setActiveWindow(QtWidget(Form.get()));
    // Keys sent to the window rather than to a widget are passed on by Qt to the focused widget,
    // which works once the window is active.
    QVERIFY(QTest::qWaitForWindowActive(QtWidget(Form.get())));
    QWindow* window = QtWidget(Form.get())->windowHandle();
    // Two answers for the two presses that must open a dialog. Enter in the start address has none
    // queued, so a dialog there would both lengthen Kinds and be noted as unexpected.
    TDialogSeam::QueueCancel();
    TDialogSeam::QueueCancel();
    QtWidget(Form->Button1)->setFocus();
    QTest::keyClick(window, Qt::Key_Return);
    QCOMPARE(Kinds(), std::string("O"));
    QtWidget(Form->Button2)->setFocus();
    // The keypad's Enter has a key code of its own in Qt, different from Return, so each has to be
    // tried.
    QTest::keyClick(window, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(Kinds(), std::string("OO"));
    OffsetLine()->setFocus();
    QTest::keyClick(window, Qt::Key_Return);
    QTest::keyClick(window, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(Kinds(), std::string("OO"));
    QCOMPARE(Form->Offset->Text(), std::string("$0"));
  }

  void createFormMakesTheFirstFormTheMainForm() {
    TForm1* first = nullptr;
    TForm1* second = nullptr;
    Application->CreateForm(first);
    Application->CreateForm(second);
    // The form made by init was constructed directly and not through CreateForm, so it doesn't
    // count as the first one.
    QCOMPARE(Application->MainForm, static_cast<TForm*>(first));
    QVERIFY(second != first);
    // Both pointers dangle from here on and must not be used again. The form from init is
    // untouched and is deleted by cleanup.
    Application->Terminate(); // deletes both; the test's QApplication stays
    QVERIFY(Application->MainForm == nullptr);
    QVERIFY(QApplication::instance() != nullptr);
  }

  // ---- Key filter and trim

  // A "$" passes only where it becomes the first character and the only "$" of the text,
  // once it has replaced the selection.
  void keyFilter_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("selStart"); // -1: caret at the end
    QTest::addColumn<int>("selLength");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("after");
    // Typing goes key by key, and a refused key leaves the text as it was: "1" and "2" are taken,
    // "x" is dropped, and "12" remains.
    QTest::newRow("digits and a letter beyond f") << "" << -1 << 0 << "12x"
                                                  << "12";
    QTest::newRow("dollar first, then hex") << "" << -1 << 0 << "$1f"
                                            << "$1f";
    QTest::newRow("dollar into a filled field") << "12" << -1 << 0 << "$"
                                                << "12";
    QTest::newRow("second dollar") << "" << -1 << 0 << "$$1"
                                   << "$1";
    QTest::newRow("all hex digits") << "" << -1 << 0 << "09afAF"
                                    << "09afAF";
    QTest::newRow("blank sign and other letters") << "" << -1 << 0 << " -+gGzZ.,"
                                                  << "";
    QTest::newRow("non-ASCII letters") << "" << -1 << 0 << QString::fromUtf8("жä€") << "";
    QTest::newRow("selected all") << "$0" << 0 << 2 << "$1000"
                                  << "$1000";
    QTest::newRow("selected all without a dollar") << "12" << 0 << 2 << "$"
                                                   << "$";
    QTest::newRow("selected part at the start") << "1234" << 0 << 2 << "$"
                                                << "$34";
    // The selection "$1" would go, so the new "$" would be first and alone: "$" plus the remaining
    // "23" gives "$23".
    QTest::newRow("selected part holding the dollar") << "$123" << 0 << 2 << "$"
                                                      << "$23";
    // Replacing "23" would give "1$4", with the "$" in second place. The key is refused, and the
    // selected characters stay too.
    QTest::newRow("selected part after the start") << "1234" << 1 << 2 << "$"
                                                   << "1234";
    // The selection "12" leaves the old "$" in place, so a new one would be the second.
    QTest::newRow("selected part beside a dollar") << "$123" << 1 << 2 << "$"
                                                   << "$123";
    QTest::newRow("caret at the start, no dollar") << "12" << 0 << 0 << "$"
                                                   << "$12";
    QTest::newRow("caret at the start, a dollar there") << "$12" << 0 << 0 << "$"
                                                        << "$12";
    QTest::newRow("caret inside, no dollar") << "12" << 1 << 0 << "$"
                                             << "12";
  }
  void keyFilter() {
    QFETCH(QString, before);
    QFETCH(int, selStart);
    QFETCH(int, selLength);
    QFETCH(QString, typed);
    QFETCH(QString, after);
    Form->Offset->SetText(before.toStdString());
    OffsetLine()->setFocus();
    // A start of -1 moves the caret to the end without selecting. A length of 0 just places the
    // caret, so start 1 in "12" puts it between the two digits.
    if (selStart < 0)
      OffsetLine()->end(false);
    else
      OffsetLine()->setSelection(selStart, selLength);
    Type(OffsetLine(), typed);
    QCOMPARE(OffsetLine()->text(), after);
  }

  // Tab selects the whole start address; a typed "$1000" then replaces it and is read as
  // hexadecimal.
  void dollarTypedAfterTabbingIntoTheStartAddress() {
    // The block lies at 0x1000 behind 4096 filler bytes. Read as decimal 1000, the address would
    // point into the filler instead.
    const std::string input = Put("image.bin", TBytes(0x1000, '\xAA') + ExampleBlock);
    QApplication::setActiveWindow(QtWidget(Form.get()));
    QtWidget(Form->Button2)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), QtWidget(Form->Offset));
    QCOMPARE(OffsetLine()->selectedText(), QString("$0"));
    Type(OffsetLine(), "$1000");
    QCOMPARE(Form->Offset->Text(), std::string("$1000"));
    TDialogSeam::QueueFileName(input);
    TDialogSeam::QueueCancel();
    Press(Form->Button2);
    // Eight bytes are fetched for the block of seven, so the address of the last one fetched is
    // 0x1000 + 8 - 1 = 0x1007. It shows although the save was cancelled, because it is set before
    // the save dialog.
    QCOMPARE(Form->EndAddress->Text(), std::string("$00001007"));
  }

  void keyFilterLetsBackspaceThroughAndSwallowsEnterAndEscape() {
    Form->Offset->SetText("$12");
    OffsetLine()->setFocus();
    OffsetLine()->end(false);
    QTest::keyClick(OffsetLine(), Qt::Key_Return);
    QTest::keyClick(OffsetLine(), Qt::Key_Escape);
    QTest::keyClick(OffsetLine(), Qt::Key_Space);
    QCOMPARE(Form->Offset->Text(), std::string("$12"));
    QTest::keyClick(OffsetLine(), Qt::Key_Backspace);
    QCOMPARE(Form->Offset->Text(), std::string("$1"));
    // Clearing the field also removes the old "$", so the one typed next is first and alone again
    // and is let through.
    OffsetLine()->selectAll();
    QTest::keyClick(OffsetLine(), Qt::Key_Backspace);
    QCOMPARE(Form->Offset->Text(), std::string());
    QTest::keyClicks(OffsetLine(), "$A");
    QCOMPARE(Form->Offset->Text(), std::string("$A"));
  }

  void pasteIsTrimmedButNotFiltered() {
    Form->Offset->SetText("");
    OffsetLine()->setFocus();
    QApplication::clipboard()->setText("  $10  ");
    QTest::keyClick(OffsetLine(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(Form->Offset->Text(), std::string("$10"));

    // With everything selected the paste replaces "$10" instead of adding to it. The blank and the
    // "x" inside the pasted text stay, though neither could be typed; the white space around it
    // goes.
    OffsetLine()->selectAll();
    QApplication::clipboard()->setText("\t1 x\r\n");
    QTest::keyClick(OffsetLine(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(Form->Offset->Text(), std::string("1 x"));
  }

  void endAddressTakesAnyText() {
    QtLineEdit(Form->EndAddress)->setFocus();
    // Unlike the start address, this field keeps the blanks at both ends and takes every character
    // typed here.
    QTest::keyClicks(QtLineEdit(Form->EndAddress), " any text $ -+ ");
    QCOMPARE(Form->EndAddress->Text(), std::string(" any text $ -+ "));
  }

  // ---- Link button

  void linkButtonOpensTheSiteAndReportsNothing() {
    QTest::mouseClick(QtToolButton(Form->SpeedButton1), Qt::LeftButton);
    // The first click ran the opener from init, which reports success; this one reports failure.
    // Both record the address, so two equal entries are expected, and neither outcome may show a
    // dialog.
    UrlOpener = [this](const std::string& url) {
      OpenedUrls.push_back(url);
      return false; // the desktop could not open it
    };
    QTest::mouseClick(QtToolButton(Form->SpeedButton1), Qt::LeftButton);
    QCOMPARE(OpenedUrls, std::vector<std::string>(2, "https://www.tolvarik.example/"));
    QVERIFY(TDialogSeam::Shown.empty());
  }

  // ---- Decompress

  void decompressShowsTheEndAddressAndSavesThePlainBytes() {
    const std::string input = Put("block.bin", ExampleBlock);
    Decompress(input, "$0", Path("out.bin"));
    QCOMPARE(Kinds(), std::string("OS"));
    // For a save dialog the seam notes the name proposed, here the input's whole name with
    // ".unpacked" added. The name it answers with is a different one, so the bytes land in
    // out.bin.
    QCOMPARE(TDialogSeam::Shown[1].Text, input + ".unpacked");
    QCOMPARE(Form->EndAddress->Text(), std::string("$00000007"));
    QCOMPARE(ReadWhole(Path("out.bin")), std::optional<TBytes>("abababab"));
    QCOMPARE(Form->Offset->Text(), std::string("$0"));
    QCOMPARE(Form->OpenDialog1->FileName, input);
  }

  void decompressReadsTheAddressAsTyped_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("end");
    QTest::newRow("dollar hex") << "$1000"
                                << "$1000" << 0x1000 << "$00001007";
    // Without "$" and with digits alone the address is decimal: 1000 + 8 - 1 = 1007, which is
    // $3EF.
    QTest::newRow("decimal") << "1000"
                             << "1000" << 1000 << "$000003EF";
    QTest::newRow("decimal stays decimal") << "4096"
                                           << "4096" << 4096 << "$00001007";
    // A hex letter makes the text hexadecimal, and the field then shows the "$" put in front, with
    // the letters' case kept. The end is 0x10A0 + 7 = 0x10A7.
    QTest::newRow("hex letters get a dollar") << "10A0"
                                              << "$10A0" << 0x10A0 << "$000010A7";
    QTest::newRow("lower-case hex") << "$10a0"
                                    << "$10a0" << 0x10A0 << "$000010A7";
    QTest::newRow("hex digits above 9") << "abc"
                                        << "$abc" << 0xABC << "$00000AC3";
  }
  void decompressReadsTheAddressAsTyped() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, start);
    QFETCH(QString, end);
    // The filler in front puts the block exactly at the address meant. The hundred bytes behind it
    // mean that decoding has to stop where the block ends and not at the end of the file.
    const std::string input = Put("image.bin", TBytes(static_cast<std::size_t>(start), '\xAA') +
                                                   ExampleBlock + TBytes(100, '\x55'));
    Decompress(input, typed.toStdString(), Path("out.bin"));
    QCOMPARE(Kinds(), std::string("OS"));
    QCOMPARE(QString::fromStdString(Form->Offset->Text()), shown);
    QCOMPARE(QString::fromStdString(Form->EndAddress->Text()), end);
    QCOMPARE(ReadWhole(Path("out.bin")), std::optional<TBytes>("abababab"));
  }

  void decompressTakesABlockOutOfALargerFile() {
    const TBytes plain = Noise(3000) + TBytes(20000, 'z') + "tail";
    const TBytes block = Pack(plain);
    // The block starts at byte 100, which is the $64 typed below.
    const std::string input = Put("image", TBytes(100, '\0') + block + Noise(500));
    Decompress(input, "$64", Path("plain.out"));
    QCOMPARE(TDialogSeam::Shown[1].Text, input + ".unpacked");
    // Input is fetched in pairs of bytes, so an odd block length is rounded up: 7 becomes 8, while
    // 8 stays 8.
    const std::size_t fetched = (block.size() + 1) / 2 * 2;
    QCOMPARE(Form->EndAddress->Text(),
             "$" + IntToHex(static_cast<std::int32_t>(100 + fetched - 1), 8));
    QCOMPARE(ReadWhole(Path("plain.out")), std::optional<TBytes>(plain));
  }

  void decompressFillsTheOutputToItsLimit() {
    // 65,533 plain bytes and their trailer fill the 65,535-byte output exactly.
    const TBytes plain = TBytes(65533, 'q');
    Decompress(Put("full.bin", Pack(plain)), "$0", Path("full.out"));
    QCOMPARE(Kinds(), std::string("OS"));
    QCOMPARE(ReadWhole(Path("full.out")), std::optional<TBytes>(plain));
  }

  void decompressOfAnEmptyBlockSavesAnEmptyFile() {
    Decompress(Put("empty.packed", Pack("")), "0", Path("empty.out"));
    // An empty block has 3 bytes and 4 are fetched, so the end is 0 + 4 - 1 = 3.
    QCOMPARE(Form->EndAddress->Text(), std::string("$00000003"));
    QCOMPARE(ReadWhole(Path("empty.out")), std::optional<TBytes>(""));
  }

  void decompressCancelledSaveKeepsTheEndAddressAndWritesNothing() {
    Decompress(Put("block.bin", ExampleBlock), "$0", "");
    QCOMPARE(Kinds(), std::string("OS"));
    QCOMPARE(Form->EndAddress->Text(), std::string("$00000007"));
    QCOMPARE(fs::directory_iterator(Folder->path().toStdString()) != fs::directory_iterator(),
             true);
    QVERIFY(!fs::exists(Path("block.bin.unpacked")));
  }

  void decompressCancelledOpenDoesNothing() {
    // Were this address read, the field would show "$1f" afterwards. That it stays "1f" proves
    // that the address is looked at only after a file has been chosen.
    Form->Offset->SetText("1f");
    TDialogSeam::QueueCancel();
    Press(Form->Button2);
    QCOMPARE(Kinds(), std::string("O"));
    QCOMPARE(Form->Offset->Text(), std::string("1f"));
    QCOMPARE(Form->EndAddress->Text(), std::string());
  }

  void decompressFailures_data() {
    QTest::addColumn<QByteArray>("contents"); // empty: no file at all
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("message"); // %1: the input's path
    const QByteArray block(ExampleBlock.data(), static_cast<int>(ExampleBlock.size()));
    // The length is given because the bytes begin with a zero. Without it the array would be
    // empty, which stands for a missing file in this table.
    const QByteArray beforeStart("\x00\x80\x00\x00\x00\x00\x00\x00", 8);
    // The address is bad as well, but the report is about the file: the file is opened before the
    // address is read.
    QTest::newRow("missing file") << QByteArray() << "$zz"
                                  << "$zz"
                                  << "Cannot open file \"%1\". No such file or directory.";
    QTest::newRow("empty address") << block << ""
                                   << ""
                                   << "'' is not a valid integer value.";
    QTest::newRow("dollar alone") << block << "$"
                                  << "$"
                                  << "'$' is not a valid integer value.";
    // One more than 2147483647, the largest signed 32-bit value.
    QTest::newRow("decimal above 31 bits") << block << "2147483648"
                                           << "2147483648"
                                           << "'2147483648' is not a valid integer value.";
    // The "$" is put in before the number is converted, so both the field and the message show it
    // although the conversion fails.
    QTest::newRow("hex wider than 32 bits") << block << "100000000a"
                                            << "$100000000a"
                                            << "'$100000000a' is not a valid integer value.";
    // It fits into 32 bits but is -1 as a signed number, so it gets a message of its own and not
    // the one for an invalid integer.
    QTest::newRow("negative address") << block << "$FFFFFFFF"
                                      << "$FFFFFFFF"
                                      << "Start address $FFFFFFFF lies beyond $7FFFFFFF.";
    // The file has 7 bytes. Address 8 lies past its end and fails the range check, while 7 in the
    // next row is just the end: a valid position with nothing left to read.
    QTest::newRow("address beyond the end") << block << "8"
                                            << "8"
                                            << "Range check error.";
    QTest::newRow("address at the end")
        << block << "7"
        << "7"
        << "Nothing to decompress: the file ends at start address 7.";
    QTest::newRow("block cut by the end of the file")
        << block.left(5) << "$0"
        << "$0"
        << "The packed block at start address $0 runs past the end of the file.";
    QTest::newRow("no packed block") << beforeStart << "$0"
                                     << "$0"
                                     << "The bytes at start address $0 are no packed block.";
  }
  void decompressFailures() {
    QFETCH(QByteArray, contents);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, message);
    const std::string input =
        contents.isEmpty() ? Path("missing.bin") : Put("in.bin", contents.toStdString());
    // A marker: a command that fails before the save dialog must leave the old end address
    // standing.
    Form->EndAddress->SetText("unchanged");
    Form->Offset->SetText(typed.toStdString());
    TDialogSeam::QueueFileName(input);
    Press(Form->Button2);
    QCOMPARE(Kinds(), std::string("OE"));
    QCOMPARE(TDialogSeam::Shown[1].Caption, std::string("RUVO CODEC"));
    QCOMPARE(QString::fromStdString(LastText()),
             message.replace("%1", QString::fromStdString(input)));
    QCOMPARE(QString::fromStdString(Form->Offset->Text()), shown);
    QCOMPARE(Form->EndAddress->Text(), std::string("unchanged"));
    // Counts the folder's entries: just the input, or nothing where the input is missing, so no
    // output was started.
    QCOMPARE(static_cast<int>(std::distance(fs::directory_iterator(Folder->path().toStdString()),
                                            fs::directory_iterator())),
             contents.isEmpty() ? 0 : 1);
  }

  void decompressRefusesBlocksBeyondItsArrays() {
    // A block longer than the 65,535 bytes read, and one of more than 65,533 plain bytes.
    struct TCase {
      TBytes Plain;
      std::string Message;
    };
    // Noise hardly shrinks, so 70000 bytes of it pack to more than 65535. The run of 65534 equal
    // bytes packs small but is one plain byte over the limit.
    const std::vector<TCase> cases = {
        {Noise(70000), "The packed block at start address $0 runs past the 65535 bytes read."},
        {TBytes(65534, 'q'),
         "The packed block at start address $0 holds more than 65533 plain bytes."},
    };
    for (const auto& c : cases) {
      // Starts the list of shown dialogs afresh for each case; otherwise the second one would find
      // "OEOE".
      TDialogSeam::Start();
      Form->EndAddress->SetText("unchanged");
      Form->Offset->SetText("$0");
      TDialogSeam::QueueFileName(Put("big.bin", Pack(c.Plain) + Noise(10)));
      Press(Form->Button2);
      QCOMPARE(Kinds(), std::string("OE"));
      QCOMPARE(LastText(), c.Message);
      QCOMPARE(Form->EndAddress->Text(), std::string("unchanged"));
    }
  }

  void decompressOutputThatCannotBeCreated() {
    Decompress(Put("block.bin", ExampleBlock), "$0", Path("no/such/folder/out.bin"));
    QCOMPARE(Kinds(), std::string("OSE"));
    QCOMPARE(LastText(), "Cannot create file \"" + Path("no/such/folder/out.bin") +
                             "\". No such file or directory.");
    // The end address was already set when the output failed, as with a cancelled save.
    QCOMPARE(Form->EndAddress->Text(), std::string("$00000007"));
  }

  // ---- Compress

  void compressSavesTheProvenBlock() {
    const std::string input = Put("ab.txt", "abababab");
    Form->Offset->SetText("$12");
    Form->EndAddress->SetText("kept");
    TDialogSeam::QueueFileName(input);
    TDialogSeam::QueueFileName(Path("ab.out"));
    Press(Form->Button1);
    QCOMPARE(Kinds(), std::string("OS"));
    // Compress proposes the input's name with its extension replaced, where Decompress adds to the
    // whole name.
    QCOMPARE(TDialogSeam::Shown[1].Text, Path("ab.packed"));
    QCOMPARE(ReadWhole(Path("ab.out")), std::optional<TBytes>(ExampleBlock));
    QCOMPARE(ReadWhole(input), std::optional<TBytes>("abababab"));
    // Compress uses neither address, so both fields keep what they held.
    QCOMPARE(Form->Offset->Text(), std::string("$12"));
    QCOMPARE(Form->EndAddress->Text(), std::string("kept"));
  }

  void compressThenDecompressGivesTheFileBack_data() {
    QTest::addColumn<QByteArray>("plain");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("one byte") << QByteArray("x");
    // The odd length also covers a block whose plain bytes don't come in pairs.
    const TBytes noise = Noise(5001); // all literals: the longest blocks
    QTest::newRow("noise") << QByteArray(noise.data(), static_cast<int>(noise.size()));
    QTest::newRow("runs") << QByteArray(9000, 'r') + QByteArray("end");
  }
  void compressThenDecompressGivesTheFileBack() {
    QFETCH(QByteArray, plain);
    const std::string input = Put("data", plain.toStdString());
    TDialogSeam::QueueFileName(input);
    TDialogSeam::QueueFileName(Path("data.packed"));
    Press(Form->Button1);
    QCOMPARE(TDialogSeam::Shown.at(1).Text, Path("data.packed"));
    const auto block = ReadWhole(Path("data.packed"));
    QVERIFY(block.has_value());
    QVERIFY(block->size() <= MaxPackedSize(plain.size()));
    if (plain.isEmpty()) QCOMPARE(block->size(), std::size_t{3});
    if (plain.size() > 65533) return;
    Decompress(Path("data.packed"), "$0", Path("data.back"));
    // The list runs on across both commands, one open and one save dialog for each.
    QCOMPARE(Kinds(), std::string("OSOS"));
    QCOMPARE(ReadWhole(Path("data.back")), std::optional<TBytes>(plain.toStdString()));
  }

  void compressFailedProofShowsTheMessageAndSavesNothing() {
    CompressCall = [](TLZ& codec, const TByteArray& plain, TByteArray& destination,
                      std::uint32_t size) {
      const std::int32_t length = codec.Compress(plain, destination, size);
      // Byte 3 of this block is 0x61, the literal "a"; it becomes 0x60. The length stays right, so
      // the damage shows up when the block is decoded again and compared with the input.
      destination[3] ^= 0x01; // a literal byte of the block goes wrong
      return length;
    };
    const std::string input = Put("ab.txt", "abababab");
    TDialogSeam::QueueFileName(input);
    // No answer is queued for a save dialog, since the command must stop at the message.
    Press(Form->Button1);
    QCOMPARE(Kinds(), std::string("OM"));
    QCOMPARE(TDialogSeam::Shown[1].Caption, std::string("Error"));
    QCOMPARE(LastText(), std::string("Ошибка сжатия!\r\nСообщите о проблеме автору"));
    // The text has 14 + 2 + 26 = 42 characters, line break included. The constant thus holds one
    // byte for each, while the text compared above takes two for each Cyrillic letter.
    QCOMPARE(std::string(CompressFailureMessage).size(), std::size_t{42});
    QCOMPARE(ReadWhole(input), std::optional<TBytes>("abababab"));
    QCOMPARE(static_cast<int>(std::distance(fs::directory_iterator(Folder->path().toStdString()),
                                            fs::directory_iterator())),
             1);
  }

  void compressFailures_data() {
    QTest::addColumn<QString>("input");  // %1: the test's folder
    QTest::addColumn<QString>("output"); // empty: cancel the save dialog
    QTest::addColumn<QString>("message");
    QTest::newRow("missing input") << "%1/missing"
                                   << ""
                                   << "Cannot open file \"%1/missing\". No such file or directory.";
    QTest::newRow("output cannot be created")
        << "%1/in.txt"
        << "%1/no/out.packed"
        << "Cannot create file \"%1/no/out.packed\". No such file or directory.";
    QTest::newRow("save cancelled") << "%1/in.txt"
                                    << ""
                                    << "";
    QTest::newRow("larger than 31 bits")
        << "%1/huge.bin"
        << ""
        << "Cannot compress file \"%1/huge.bin\": it holds more than 2147483647 bytes.";
  }
  void compressFailures() {
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QString, message);
    const QString folder = Folder->path();
    Put("in.txt", "some text, some text");
    { std::ofstream huge(Path("huge.bin"), std::ios::binary); }
    // Two to the 31st is 2147483648, one byte over the limit. It is computed in a wide type
    // because the shift would not fit into a 32-bit int.
    fs::resize_file(Path("huge.bin"), std::uintmax_t{1} << 31); // sparse: takes no room
    TDialogSeam::QueueFileName(QString(input).replace("%1", folder).toStdString());
    // The missing and the huge input are refused before the save dialog comes up. An answer queued
    // for it would be left over and fail cleanup.
    const bool reachesSave = input.contains("in.txt");
    if (reachesSave) {
      if (output.isEmpty())
        TDialogSeam::QueueCancel();
      else
        TDialogSeam::QueueFileName(QString(output).replace("%1", folder).toStdString());
    }
    Press(Form->Button1);
    // A save that fails gives "OSE", a cancelled one "OS", and an input that is refused "OE".
    const std::string expectKinds =
        std::string(reachesSave ? "OS" : "O") + (message.isEmpty() ? "" : "E");
    QCOMPARE(Kinds(), expectKinds);
    if (!message.isEmpty()) {
      QCOMPARE(TDialogSeam::Shown.back().Caption, std::string("RUVO CODEC"));
      QCOMPARE(QString::fromStdString(LastText()), QString(message).replace("%1", folder));
    }
    QCOMPARE(static_cast<int>(std::distance(fs::directory_iterator(folder.toStdString()),
                                            fs::directory_iterator())),
             2); // in.txt and huge.bin, nothing written
  }

  // ---- Long commands

  // While a command's codec work runs, the window takes events (a timer fires, the window
  // repaints) with the busy cursor up, and a second click or Enter on a button does
  // nothing; then the command goes on in order to its save dialog.
  void longCommandKeepsTheWindowAlive_data() {
    QTest::addColumn<bool>("compress");
    QTest::addColumn<bool>("holdTheDecoder"); // else the encoder
    QTest::newRow("compress, encoder") << true << false;
    // Compress decodes its own result as a proof, so it has two stretches of codec work. This row
    // holds the second one.
    QTest::newRow("compress, proof") << true << true;
    QTest::newRow("decompress") << false << true;
  }
  void longCommandKeepsTheWindowAlive() {
    QFETCH(bool, compress);
    QFETCH(bool, holdTheDecoder);
    TGate gate;
    if (holdTheDecoder)
      DecompressCall = [&gate](TLZ& codec, const TByteArray& source, TByteArray& dest) {
        // Holds the codec until the timer below opens the gate, for 5 seconds at most. Were the
        // codec run in the window's thread, the timer couldn't fire, and OpenedInTime would stay
        // false.
        gate.Wait();
        return codec.Decompress(source, dest);
      };
    else
      CompressCall = [&gate](TLZ& codec, const TByteArray& plain, TByteArray& destination,
                             std::uint32_t size) {
        gate.Wait();
        return codec.Compress(plain, destination, size);
      };
    const std::string input = compress ? Put("ab.txt", "abababab") : Put("ab.bin", ExampleBlock);
    const std::string output = Path("out");
    TDialogSeam::QueueFileName(input);
    TDialogSeam::QueueFileName(output);
    TButton* button = compress ? Form->Button1 : Form->Button2;
    QApplication::setActiveWindow(QtWidget(Form.get()));
    // Gives the Return sent later a button to press; without the focus there it would prove
    // nothing.
    QtWidget(button)->setFocus();

    const TEventCounter paints(QtWidget(Form.get()), QEvent::Paint);
    Qt::CursorShape cursorMeanwhile = Qt::ArrowCursor;
    std::string kindsMeanwhile;
    int paintsBefore = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&]() {
      // Polls until the codec call has begun, because the state of interest exists only from then
      // on.
      if (!gate.Entered) return;
      // Stopped first, so that the timer can't run this body again while the clicks below are
      // handled.
      ticker.stop();
      const QCursor* cursor = QApplication::overrideCursor();
      cursorMeanwhile = cursor ? cursor->shape() : Qt::ArrowCursor;
      // All three inputs must be dropped. One that got through would open another dialog, make
      // Kinds longer and use up the answer meant for the save dialog.
      Press(Form->Button1);
      Press(Form->Button2);
      QTest::keyClick(QtWidget(Form.get())->windowHandle(), Qt::Key_Return);
      kindsMeanwhile = Kinds();
      // Read after the clicks and before update(), so that repaints they cause don't count.
      // update() merely schedules the paint, and the 50 milliseconds before the gate opens let the
      // event loop carry it out.
      paintsBefore = paints.Count;
      QtWidget(Form.get())->update();
      QTimer::singleShot(50, [&]() { gate.Opened = true; });
    });
    ticker.start(1);
    // Returns after the whole command, so the timer has to be running before it.
    Press(button);

    QVERIFY2(gate.OpenedInTime, "the window took no events while the codec worked");
    QVERIFY(gate.Thread != std::this_thread::get_id());
    QCOMPARE(cursorMeanwhile, Qt::WaitCursor);
    QVERIFY(paints.Count > paintsBefore);
    QCOMPARE(kindsMeanwhile, std::string("O"));
    // A second command started by the clicks would have called the codec again.
    QCOMPARE(gate.Calls.load(), 1);
    QCOMPARE(Kinds(), std::string("OS"));
    QCOMPARE(ReadWhole(output), std::optional<TBytes>(compress ? ExampleBlock : "abababab"));
    if (!compress) QCOMPARE(Form->EndAddress->Text(), std::string("$00000007"));
    QVERIFY(QApplication::overrideCursor() == nullptr);
  }

  // An error raised inside the codec work ends the command in the error report, with the
  // cursor back and the window taking clicks again.
  void errorInTheCodecWorkEndsInItsReport_data() {
    QTest::addColumn<bool>("compress");
    QTest::addColumn<bool>("inTheDecoder"); // else in the encoder
    QTest::newRow("compress, encoder") << true << false;
    QTest::newRow("compress, proof") << true << true;
    QTest::newRow("decompress") << false << true;
  }
  void errorInTheCodecWorkEndsInItsReport() {
    QFETCH(bool, compress);
    QFETCH(bool, inTheDecoder);
    if (inTheDecoder)
      DecompressCall = [](TLZ&, const TByteArray&, TByteArray&) -> std::int32_t {
        // A standard exception here and the program's own class in the encoder must end in the
        // same report. The return type is spelled out because a lambda that only throws would
        // otherwise return void.
        throw std::bad_alloc();
      };
    else
      CompressCall = [](TLZ&, const TByteArray&, TByteArray&, std::uint32_t) -> std::int32_t {
        throw EOutOfMemory();
      };
    Form->EndAddress->SetText("unchanged");
    TDialogSeam::QueueFileName(compress ? Put("ab.txt", "abababab") : Put("ab.bin", ExampleBlock));
    Press(compress ? Form->Button1 : Form->Button2);
    QCOMPARE(Kinds(), std::string("OE"));
    QCOMPARE(TDialogSeam::Shown[1].Caption, std::string("RUVO CODEC"));
    QCOMPARE(LastText(), std::string("Out of memory."));
    QCOMPARE(Form->EndAddress->Text(), std::string("unchanged"));
    QVERIFY(QApplication::overrideCursor() == nullptr);
    // A further press must reach its open dialog, which shows that the failed command no longer
    // blocks the buttons.
    TDialogSeam::QueueCancel();
    Press(Form->Button2);
    QCOMPARE(Kinds(), std::string("OEO"));
  }

  // ---- Real dialogs

  void realDialogsDriveTheDecompressCommand() {
    TDialogSeam::Reset(); // real Qt dialogs from here on
    const std::string input = Put("block.bin", ExampleBlock);
    // An empty address is found out after the file was chosen, so one press brings up both kinds
    // of dialog: the file dialog, then the error report.
    Form->Offset->SetText("");

    std::vector<std::string> seen;
    // Answers whatever modal dialog is up: the open dialog with the input, the error
    // report with OK. Polls until both are done; the watchdog ends it should one never
    // come.
    std::function<void()> answer = [&]() {
      QWidget* modal = QApplication::activeModalWidget();
      if (auto* files = qobject_cast<QFileDialog*>(modal)) {
        seen.push_back("file dialog");
        files->selectFile(QString::fromStdString(input));
        // accept is protected in QFileDialog, so it is called by name through the meta-object. The
        // direct connection runs it before this line returns.
        QMetaObject::invokeMethod(files, "accept", Qt::DirectConnection);
      } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        // Puts title, text, number of buttons, first button's label and icon into one line, so a
        // single comparison covers the whole box.
        seen.push_back(box->windowTitle().toStdString() + " | " + box->text().toStdString() +
                       " | " + std::to_string(box->buttons().size()) + " " +
                       box->buttons().value(0)->text().toStdString() + " | " +
                       (box->icon() == QMessageBox::Critical ? "error icon" : "other icon"));
        QTest::mouseClick(box->buttons().value(0), Qt::LeftButton);
      }
      if (seen.size() < 2) QTimer::singleShot(10, answer);
    };
    // Set before the press, which doesn't return until both dialogs are answered. The timer then
    // fires inside the event loops the dialogs run themselves.
    QTimer::singleShot(0, answer);
    Press(Form->Button2);
    QCOMPARE(seen, (std::vector<std::string>{
                       "file dialog",
                       "RUVO CODEC | '' is not a valid integer value. | 1 OK | error icon"}));
    QCOMPARE(Form->OpenDialog1->FileName, input);
    QCOMPARE(Form->EndAddress->Text(), std::string());
  }
};

// Makes a main with one QApplication for the whole run. What a test changes application-wide, such
// as an override cursor, therefore carries over to the next unless cleanup undoes it.
QTEST_MAIN(TWindowTest)
#include "WindowTest.moc"
