// The block browser's window driven under the offscreen platform with real key events:
// open (menu shortcut and dialog), the scan's rows, selection, sorting by a column header,
// the map's click, extract, replace with the fit gauge, undo and redo, save in place with
// its backup and receipt, and the question before leaving with unsaved edits.
//
// Dialogs go through the platform layer's seam; one test answers a real Qt folder dialog.
// After every test, cleanup checks that no dialog went unanswered or was left open.
#include "BlocksForm.h"
#include "QtViews.h"
#include "Watchdog.h"

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

class TBlocksWindowTest : public QObject {
  Q_OBJECT

private:
  std::unique_ptr<QTemporaryDir> Folder;
  std::unique_ptr<TBlocksForm> Form;
  std::unique_ptr<TWatchdog> Watchdog;
  TByteArray ImageBytes;
  std::vector<std::uint64_t> Starts;
  std::vector<TByteArray> Plains;

  std::string Path(const std::string& name) const {
    return Folder->filePath(QString::fromStdString(name)).toStdString();
  }
  std::string Put(const std::string& name, const TByteArray& bytes) const {
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return Path(name);
  }
  static TByteArray Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return TByteArray(std::istreambuf_iterator<char>(in), {});
  }
  static TByteArray Words(std::size_t n, unsigned seed) {
    const char* words[] = {"tile ", "map ", "hero ", "door ", "key ", "castle\n"};
    std::string text;
    while (text.size() < n)
      text += words[(seed = seed * 1103515245u + 12345u) >> 16 & 3 ? (seed >> 20) % 6 : 0];
    text.resize(n);
    return TByteArray(text.begin(), text.end());
  }

  QWidget* Window() const { return QtWidget(Form.get()); }
  QTableView* Table() const { return QtTableView(Form->List); }
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
    QTest::keyClick(Table(), static_cast<Qt::Key>(key), modifiers);
  }
  void WaitForScan() {
    QTRY_VERIFY_WITH_TIMEOUT(!Form->Model.Scanning(), 20000);
    QCoreApplication::processEvents();
  }
  // Opens the image through Ctrl+O and its dialog, and waits for the scan.
  void OpenByKeys() {
    TDialogSeam::QueueFileName(Path("image.bin"));
    Key(Qt::Key_O);
    // The scan has started and only the window's timer ends it: the title says so.
    QCOMPARE(Form->Caption(), std::string("image.bin (scanning) - RUVO Blocks"));
    WaitForScan();
  }
  std::string Cell(int row, int column) const {
    return Table()->model()->index(row, column).data().toString().toStdString();
  }
  static std::string Kinds() {
    std::string kinds;
    for (const auto& shown : TDialogSeam::Shown)
      kinds += "OSMEFQI"[shown.Kind];
    return kinds;
  }

private slots:
  void init() {
    Watchdog = std::make_unique<TWatchdog>(QTest::currentTestFunction(), std::chrono::seconds(30),
                                           std::chrono::seconds(120));
    Folder = std::make_unique<QTemporaryDir>();
    QVERIFY(Folder->isValid());
    // Three blocks in filler bytes, the second with a run of fill behind it.
    ImageBytes.assign(0x20000, 0);
    unsigned seed = 5;
    for (auto& b : ImageBytes)
      b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    Starts = {0x1000, 0x6001, 0x10000};
    Plains = {Words(3000, 1), Words(5000, 2), Words(1500, 3)};
    for (std::size_t i = 0; i < Starts.size(); ++i) {
      const TByteArray block = CompressExactBlock(Plains[i]);
      std::copy(block.begin(), block.end(), ImageBytes.begin() + static_cast<long>(Starts[i]));
      if (i == 1)
        std::fill_n(ImageBytes.begin() + static_cast<long>(Starts[i] + block.size()), 64, 0xFF);
    }
    Put("image.bin", ImageBytes);
    qputenv("RUVO_BLOCKS_RECENT", QByteArray::fromStdString(Path("recent.txt")));
    TDialogSeam::Start();
    Application->Title = "RUVO Blocks";
    Form = std::make_unique<TBlocksForm>(nullptr);
    Form->Show();
    QVERIFY(QTest::qWaitForWindowActive(Window()));
  }

  void cleanup() {
    const std::string leftOpen = Watchdog->LeftOpen;
    const bool answersLeft = !TDialogSeam::Answers.empty();
    bool unexpected = false;
    for (const auto& shown : TDialogSeam::Shown)
      unexpected = unexpected || shown.Unexpected;
    Form.reset();
    TDialogSeam::Reset();
    Watchdog.reset();
    Folder.reset();
    QVERIFY2(leftOpen.empty(), ("dialog left open: " + leftOpen).c_str());
    QVERIFY2(!unexpected, "a dialog was shown that the test did not expect");
    QVERIFY2(!answersLeft, "a queued dialog answer was not used");
  }

  void openScanSelectAndExtract() {
    QCOMPARE(Form->Caption(), std::string("RUVO Blocks"));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Table())); // keys go to the rows
    OpenByKeys();
    QCOMPARE(Kinds(), std::string("O"));
    QCOMPARE(Form->Caption(), std::string("image.bin - RUVO Blocks"));
    QCOMPARE(Table()->model()->rowCount(), 3);
    QCOMPARE(Cell(1, 0), std::string("$00006001"));
    QCOMPARE(Cell(1, 4), std::string("64 of $FF"));
    QCOMPARE(Cell(2, 6), std::string("identical"));
    QCOMPARE(Form->Progress->Position(), 1000);
    QVERIFY(Form->Status->Text().find("3 blocks found") != std::string::npos);
    // The first row has the focus: its plain bytes in the listing, its details.
    QCOMPARE(Form->List->ItemIndex(), 0);
    QVERIFY(Form->Details->Text().find("start $00001000") != std::string::npos);
    QVERIFY(Form->Listing->Text().find("00000000  ") == 0);
    Key(Qt::Key_T);
    QCOMPARE(Form->Listing->Text(), std::string(Plains[0].begin(), Plains[0].end()));

    // Arrows move; Ctrl+A selects every row; Ctrl+E writes them into the folder chosen.
    QTest::keyClick(Table(), Qt::Key_Down);
    QCOMPARE(Form->List->ItemIndex(), 1);
    Key(Qt::Key_A);
    QCOMPARE(Form->List->Selected().size(), std::size_t(3));
    TDialogSeam::QueueFileName(Path("out"));
    Key(Qt::Key_E);
    QCOMPARE(Kinds(), std::string("OF"));
    for (std::size_t i = 0; i < Starts.size(); ++i)
      QCOMPARE(Read(Path("out/" + BlockFileName(Starts[i]))), Plains[i]);
    const TByteArray manifest = Read(Path("out/manifest.json"));
    QVERIFY(std::string(manifest.begin(), manifest.end()).find("\"blocks\"") != std::string::npos);
    QVERIFY(Form->Status->Text().find("3 blocks written to") == 0);

    // The image heads the recent list, which opens it again.
    QCOMPARE(Form->FileRecent[0]->Caption(), "&1 " + Path("image.bin"));
    QVERIFY(!Form->FileRecent[1]->Enabled());
    QtAction(Form->FileRecent[0])->trigger();
    WaitForScan();
    QCOMPARE(Table()->model()->rowCount(), 3);
  }

  // Scan is greyed while a scan runs and Stop while none does; Esc keeps what was found.
  void scanAndStopButtonsFollowTheScan() {
    QVERIFY(!Form->ScanButton->Enabled()); // nothing open
    QVERIFY(!Form->StopButton->Enabled());
    Form->OpenImage(Path("image.bin"));
    QVERIFY(Form->Model.Scanning()); // until the timer takes the scan's end
    QVERIFY(!Form->ScanButton->Enabled());
    QVERIFY(Form->StopButton->Enabled());
    WaitForScan();
    QVERIFY(Form->ScanButton->Enabled());
    QVERIFY(!Form->StopButton->Enabled());
    QTest::keyClick(Table(), Qt::Key_F5, Qt::NoModifier);
    QVERIFY(Form->StopButton->Enabled());
    QTest::keyClick(Table(), Qt::Key_Escape, Qt::NoModifier);
    WaitForScan();
    QVERIFY(!Form->StopButton->Enabled());
    QVERIFY(Form->ScanButton->Enabled());
  }

  void sortByHeaderAndSelectOnTheMap() {
    OpenByKeys();
    // Packed, ascending then descending; the focused block keeps the focus.
    QHeaderView* header = Table()->horizontalHeader();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(2) + 5, header->height() / 2));
    QCOMPARE(Form->Model.SortColumn(), TColumn::Packed);
    std::vector<std::uint64_t> packed;
    for (int row = 0; row < 3; ++row)
      packed.push_back(Form->Model.Row(static_cast<std::size_t>(row)).Block.Packed);
    QVERIFY(std::is_sorted(packed.begin(), packed.end()));
    QCOMPARE(Form->Model.Row(static_cast<std::size_t>(Form->List->ItemIndex())).Block.Start,
             std::uint64_t(0x1000));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(2) + 5, header->height() / 2));
    QVERIFY(Form->Model.SortDescending());
    // A click on the map where the third block lies selects it.
    QWidget* map = QtWidget(Form->Map);
    const int x = static_cast<int>((Starts[2] + 8) * map->width() / ImageBytes.size()) + 1;
    QTest::mouseClick(map, Qt::LeftButton, {}, QPoint(x, map->height() / 2));
    QCOMPARE(Form->Model.Row(static_cast<std::size_t>(Form->List->ItemIndex())).Block.Start,
             Starts[2]);
  }

  void replaceWithTheGaugeUndoRedoAndSave() {
    OpenByKeys();
    // Too long for the room: the gauge says how short, nothing changes, the row is short.
    Put("random.bin", TByteArray(ImageBytes.begin(), ImageBytes.begin() + 4000));
    TDialogSeam::QueueFileName(Path("random.bin"));
    Key(Qt::Key_R);
    QCOMPARE(Kinds(), std::string("OOI"));
    QVERIFY(TDialogSeam::Shown.back().Text.find("bytes short.") != std::string::npos);
    QCOMPARE(Cell(0, 6), std::string("short"));
    QCOMPARE(Form->Caption(), std::string("image.bin - RUVO Blocks"));

    // Shorter text: it fits with bytes free; applied after the question.
    const TByteArray shorter = Words(2000, 9);
    Put("shorter.bin", shorter);
    TDialogSeam::QueueFileName(Path("shorter.bin"));
    QueueReply(TReply::Yes);
    Key(Qt::Key_R);
    QCOMPARE(Kinds(), std::string("OOIOQ"));
    QVERIFY(TDialogSeam::Shown.back().Text.find("bytes free.") != std::string::npos);
    QCOMPARE(Cell(0, 6), std::string("edited"));
    QCOMPARE(Form->Caption(), std::string("image.bin * - RUVO Blocks"));
    QCOMPARE(Form->Model.PlainOf(0), shorter);

    Key(Qt::Key_Z);
    QCOMPARE(Cell(0, 6), std::string("identical"));
    QCOMPARE(Form->Caption(), std::string("image.bin - RUVO Blocks"));
    QCOMPARE(Form->Model.PlainOf(0), Plains[0]);
    Key(Qt::Key_Y);
    QCOMPARE(Cell(0, 6), std::string("edited"));

    // Save in place: the old image kept as the backup, the receipt shown.
    Key(Qt::Key_S);
    QCOMPARE(Read(Path("image.bin.bak")), ImageBytes);
    QCOMPARE(Read(Path("image.bin")),
             TByteArray(Form->Model.Image().begin(), Form->Model.Image().end()));
    QCOMPARE(Kinds(), std::string("OOIOQI"));
    QVERIFY(TDialogSeam::Shown.back().Text.find("block $00001000: crc32") != std::string::npos);
    QVERIFY(TDialogSeam::Shown.back().Text.find("the same") != std::string::npos);
    QCOMPARE(Form->Caption(), std::string("image.bin - RUVO Blocks"));
  }

  void saveAsAndExportShowTheirReceipts() {
    OpenByKeys();
    Put("shorter.bin", Words(2500, 8));
    TDialogSeam::QueueFileName(Path("shorter.bin"));
    QueueReply(TReply::Yes);
    Key(Qt::Key_R);
    // Save As over a file that exists: asked first; the receipt proves the changed block.
    Put("taken.bin", {1, 2, 3});
    TDialogSeam::QueueFileName(Path("taken.bin"));
    QueueReply(TReply::Yes);
    Key(Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(Kinds(), std::string("OOQSQI"));
    QVERIFY(TDialogSeam::Shown.back().Text.find("1 changed block proven") != std::string::npos);
    QCOMPARE(Read(Path("taken.bin")),
             TByteArray(Form->Model.Image().begin(), Form->Model.Image().end()));
    QCOMPARE(Form->Caption(), std::string("taken.bin - RUVO Blocks"));
    QCOMPARE(Read(Path("image.bin")), ImageBytes);
    // The patch against the image as opened, checked in memory.
    TDialogSeam::QueueFileName(Path("edit.ips"));
    Key(Qt::Key_P);
    QCOMPARE(Kinds(), std::string("OOQSQISI"));
    QVERIFY(TDialogSeam::Shown.back().Text.find("gives the image as edited") != std::string::npos);
    QVERIFY(fs::file_size(Path("edit.ips")) > 0);
  }

  // A plain file dropped on a row replaces that row's block, after the gauge.
  void fileDroppedOnARowReplacesItsBlock() {
    OpenByKeys();
    const TByteArray plain = Words(4000, 6);
    Put("dropped.bin", plain);
    QueueReply(TReply::Yes);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(Path("dropped.bin")))});
    const QRect second = Table()->visualRect(Table()->model()->index(1, 0));
    // As the system delivers a drag: it enters, moves over the row, and is dropped there.
    QDragEnterEvent enter(second.center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Table()->viewport(), &enter);
    QDragMoveEvent move(second.center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Table()->viewport(), &move);
    QDropEvent drop(QPointF(second.center()), Qt::CopyAction, &data, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(Table()->viewport(), &drop);
    QVERIFY2(Kinds() == "OQ", Kinds().c_str());
    QVERIFY(TDialogSeam::Shown.back().Text.find("Block $00006001 with dropped.bin") == 0);
    QCOMPARE(Cell(1, 6), std::string("edited"));
    QCOMPARE(Form->Model.PlainOf(1), plain);
  }

  void leavingWithUnsavedEditsAsksFirst() {
    OpenByKeys();
    const TByteArray shorter = Words(1000, 4);
    Put("shorter.bin", shorter);
    TDialogSeam::QueueFileName(Path("shorter.bin"));
    QueueReply(TReply::Yes);
    Key(Qt::Key_R);
    QVERIFY(Form->Model.Modified());
    QueueReply(TReply::Cancel);
    QVERIFY(!Window()->close());
    QVERIFY(Window()->isVisible());
    QCOMPARE(TDialogSeam::Shown.back().Kind, TShownDialog::Question);
    QueueReply(TReply::No);
    QVERIFY(Window()->close());
    QCOMPARE(Read(Path("image.bin")), ImageBytes); // nothing was written
  }

  // The folder dialog is the real one: the name of a folder still to be made is typed into
  // it and Enter pressed, as a user does; the folder is made and holds the extraction.
  void realFolderDialogTakesATypedFolder() {
    TDialogSeam::Reset();
    Form->OpenImage(Path("image.bin"));
    WaitForScan();
    bool answered = false;
    std::function<void()> answer = [&]() {
      QWidget* dialog = QApplication::activeModalWidget();
      auto* name = dialog ? dialog->findChild<QLineEdit*>("folderEdit") : nullptr;
      if (name == nullptr) {
        QTimer::singleShot(10, answer);
        return;
      }
      QTest::keyClicks(name, QString::fromStdString(Path("typed")));
      QTest::keyClick(name, Qt::Key_Return);
      answered = true;
    };
    QTimer::singleShot(0, answer);
    Key(Qt::Key_A);
    Key(Qt::Key_E);
    QVERIFY(answered);
    QVERIFY2(fs::exists(Path("typed/manifest.json")), Form->Status->Text().c_str());
    for (std::size_t i = 0; i < Starts.size(); ++i)
      QCOMPARE(Read(Path("typed/" + BlockFileName(Starts[i]))), Plains[i]);
  }
};

QTEST_MAIN(TBlocksWindowTest)
#include "BlocksWindowTest.moc"
