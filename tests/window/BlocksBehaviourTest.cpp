// The block browser's window driven through the window driver (Driver.h), so that each
// behaviour is checked on every side of the platform layer with one body: on Qt under
// the offscreen platform, and on Win32 under wine's null driver. Open (by its shortcut and
// dialog), the scan's rows and the buttons that follow it, arrows and Ctrl+A, sorting by
// a column header, the map's click, extract, replace with the fit gauge, undo and redo,
// save in place with its backup and receipt, Save As and the patch with theirs, a file
// dropped on a row, the question before leaving with unsaved edits, and the real folder
// prompt answered by typing.
//
// Dialogs go through the platform layer's seam but for the folder prompt's test. After
// every test: no dialog went unanswered or unused, and the test's folder can be removed
// (on Windows an open file would keep it).
#include "BlocksForm.h"
#include "Driver.h"
#include "Guards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace fs = std::filesystem;

namespace {

TByteArray Words(std::size_t n, unsigned seed) {
  const char* words[] = {"tile ", "map ", "hero ", "door ", "key ", "castle\n"};
  std::string text;
  while (text.size() < n)
    text += words[(seed = seed * 1103515245u + 12345u) >> 16 & 3 ? (seed >> 20) % 6 : 0];
  text.resize(n);
  return TByteArray(text.begin(), text.end());
}

TByteArray Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return TByteArray(std::istreambuf_iterator<char>(in), {});
}

void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

class Blocks : public ::testing::Test {
protected:
  void SetUp() override {
    Folder = NewTestFolder("ruvo-blocks-");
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
    SetEnvironment("RUVO_BLOCKS_RECENT", Path("recent.txt"));
    TDialogSeam::Start();
    Application->Title = "RUVO Blocks";
    Driver().Start();
    Form = std::make_unique<TBlocksForm>(nullptr);
    Driver().Show(Form.get());
  }

  void TearDown() override {
    const TSeamLeftovers left = TSeamLeftovers::Now();
    Form.reset();
    TDialogSeam::Reset();
    std::error_code error;
    fs::remove_all(Folder, error);
    EXPECT_FALSE(error) << "the test's folder stays (a file still open?): " << error.message();
    EXPECT_FALSE(left.Unexpected) << "a dialog was shown that the test did not expect";
    EXPECT_FALSE(left.AnswersLeft) << "a queued dialog answer was not used";
  }

  std::string Path(const std::string& name) const { return (Folder / name).string(); }
  std::string Put(const std::string& name, const TByteArray& bytes) const {
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return Path(name);
  }
  static std::string Kinds() { return TDialogSeam::Kinds(); }
  static std::string LastText() { return TDialogSeam::Shown.back().Text; }
  std::string Cell(int row, int column) const { return Driver().Cell(Form->List, row, column); }
  std::uint64_t FocusedStart() const {
    return Form->Model.Row(static_cast<std::size_t>(Form->List->ItemIndex())).Block.Start;
  }

  // The window takes the scan's news from its timer, as it runs. Held, they wait (the
  // keys' own events may take long enough for a short scan to end meanwhile), until
  // WaitForScan sets the window's interval again.
  void HoldScanNews() { Form->ScanTimer->SetInterval(600000); }
  void WaitForScan() {
    Form->ScanTimer->SetInterval(50);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Form->Model.Scanning() && std::chrono::steady_clock::now() < until) {
      Driver().ProcessEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(Form->Model.Scanning()) << "the scan did not end";
    Driver().ProcessEvents();
  }
  // Opens the image through Ctrl+O and its dialog, and waits for the scan.
  void OpenByKeys() {
    TDialogSeam::QueueFileName(Path("image.bin"));
    HoldScanNews();
    Driver().Shortcut("Ctrl+O");
    // The scan has started and only the window's timer ends it: the title says so.
    EXPECT_EQ(Form->Caption(), "image.bin (scanning) - RUVO Blocks");
    WaitForScan();
  }
  // Replaces the focused row's block with plain (Ctrl+R), answering the question Yes.
  void ReplaceFocused(const TByteArray& plain) {
    TDialogSeam::QueueFileName(Put("plain.bin", plain));
    QueueReply(TReply::Yes);
    Driver().Shortcut("Ctrl+R");
  }

  TProcessWatchdog Watchdog{::testing::UnitTest::GetInstance()->current_test_info()->name(),
                            std::chrono::seconds(120)};
  fs::path Folder;
  std::unique_ptr<TBlocksForm> Form;
  TByteArray ImageBytes;
  std::vector<std::uint64_t> Starts;
  std::vector<TByteArray> Plains;
};

TEST_F(Blocks, OpenScanSelectAndExtract) {
  EXPECT_EQ(Form->Caption(), "RUVO Blocks");
  EXPECT_EQ(Driver().Focused(Form.get()), Form->List); // the keys go to the rows
  OpenByKeys();
  EXPECT_EQ(Kinds(), "O");
  EXPECT_EQ(Form->Caption(), "image.bin - RUVO Blocks");
  ASSERT_EQ(Driver().Rows(Form->List), 3);
  EXPECT_EQ(Cell(1, 0), "$00006001");
  EXPECT_EQ(Cell(1, 4), "64 of $FF");
  EXPECT_EQ(Cell(2, 6), "identical");
  EXPECT_EQ(Form->Progress->Position(), 1000);
  EXPECT_NE(Form->Status->Text().find("3 blocks found"), std::string::npos);
  // The first row has the focus: its plain bytes in the listing, its details.
  EXPECT_EQ(Form->List->ItemIndex(), 0);
  EXPECT_NE(Form->Details->Text().find("start $00001000"), std::string::npos);
  EXPECT_EQ(Form->Listing->Text().find("00000000  "), 0u);
  Driver().Shortcut("Ctrl+T");
  EXPECT_EQ(Form->Listing->Text(), std::string(Plains[0].begin(), Plains[0].end()));

  // Arrows move; Ctrl+A selects every row; Ctrl+E writes them into the folder chosen.
  Driver().Shortcut("Down");
  EXPECT_EQ(Form->List->ItemIndex(), 1);
  EXPECT_NE(Form->Details->Text().find("start $00006001"), std::string::npos);
  Driver().Shortcut("Ctrl+A");
  EXPECT_EQ(Form->List->Selected(), (std::vector<std::size_t>{0, 1, 2}));
  TDialogSeam::QueueFileName(Path("out"));
  Driver().Shortcut("Ctrl+E");
  EXPECT_EQ(Kinds(), "OF");
  for (std::size_t i = 0; i < Starts.size(); ++i)
    EXPECT_EQ(Read(Path("out/" + BlockFileName(Starts[i]))), Plains[i]) << i;
  const TByteArray manifest = Read(Path("out/manifest.json"));
  EXPECT_NE(std::string(manifest.begin(), manifest.end()).find("\"blocks\""), std::string::npos);
  EXPECT_EQ(Form->Status->Text().find("3 blocks written to"), 0u);

  // The image heads the recent list, which opens it again.
  EXPECT_EQ(Form->FileRecent[0]->Caption(), "&1 " + Path("image.bin"));
  EXPECT_FALSE(Form->FileRecent[1]->Enabled());
  Form->FileRecent[0]->Click();
  WaitForScan();
  EXPECT_EQ(Driver().Rows(Form->List), 3);
}

// Scan is greyed while a scan runs and Stop while none does; Esc stops, keeping the rows.
TEST_F(Blocks, ScanAndStopButtonsFollowTheScan) {
  EXPECT_FALSE(Form->ScanButton->Enabled()); // nothing open
  EXPECT_FALSE(Form->StopButton->Enabled());
  Form->OpenImage(Path("image.bin"));
  ASSERT_TRUE(Form->Model.Scanning()); // until the timer takes the scan's end
  EXPECT_FALSE(Form->ScanButton->Enabled());
  EXPECT_TRUE(Form->StopButton->Enabled());
  WaitForScan();
  EXPECT_TRUE(Form->ScanButton->Enabled());
  EXPECT_FALSE(Form->StopButton->Enabled());
  HoldScanNews();
  Driver().Shortcut("F5");
  EXPECT_TRUE(Form->StopButton->Enabled());
  EXPECT_FALSE(Form->ScanButton->Enabled());
  Driver().Shortcut("Esc");
  WaitForScan();
  EXPECT_FALSE(Form->StopButton->Enabled());
  EXPECT_TRUE(Form->ScanButton->Enabled());
}

TEST_F(Blocks, SortByHeaderAndSelectOnTheMap) {
  OpenByKeys();
  // Packed, ascending then descending; the focused block keeps the focus.
  Driver().ClickColumn(Form->List, 2);
  EXPECT_EQ(Form->Model.SortColumn(), TColumn::Packed);
  std::vector<std::uint64_t> packed;
  for (std::size_t row = 0; row < 3; ++row)
    packed.push_back(Form->Model.Row(row).Block.Packed);
  EXPECT_TRUE(std::is_sorted(packed.begin(), packed.end()));
  EXPECT_EQ(Cell(0, 2), Form->Model.Cell(0, TColumn::Packed)); // shown as sorted
  EXPECT_EQ(FocusedStart(), 0x1000u);
  Driver().ClickColumn(Form->List, 2);
  EXPECT_TRUE(Form->Model.SortDescending());
  EXPECT_EQ(FocusedStart(), 0x1000u);
  // A click on the map where the third block lies selects it.
  const int width = Form->Map->Width();
  const int x =
      static_cast<int>((Starts[2] + 8) * static_cast<std::uint64_t>(width) / ImageBytes.size()) + 1;
  Driver().ClickAt(Form->Map, x, Form->Map->Height() / 2);
  EXPECT_EQ(FocusedStart(), Starts[2]);
  EXPECT_EQ(Form->List->Selected().size(), 1u);
}

TEST_F(Blocks, ReplaceWithTheGaugeUndoRedoAndSave) {
  OpenByKeys();
  // Too long for the room: the gauge says how short, nothing changes, the row is short.
  Put("random.bin", TByteArray(ImageBytes.begin(), ImageBytes.begin() + 4000));
  TDialogSeam::QueueFileName(Path("random.bin"));
  Driver().Shortcut("Ctrl+R");
  EXPECT_EQ(Kinds(), "OOI");
  EXPECT_NE(LastText().find("bytes short."), std::string::npos);
  EXPECT_EQ(Cell(0, 6), "short");
  EXPECT_EQ(Form->Caption(), "image.bin - RUVO Blocks");

  // Shorter text: it fits with bytes free; applied after the question.
  const TByteArray shorter = Words(2000, 9);
  ReplaceFocused(shorter);
  EXPECT_EQ(Kinds(), "OOIOQ");
  EXPECT_NE(LastText().find("bytes free."), std::string::npos);
  EXPECT_EQ(Cell(0, 6), "edited");
  EXPECT_EQ(Form->Caption(), "image.bin * - RUVO Blocks");
  EXPECT_EQ(Form->Model.PlainOf(0), shorter);

  Driver().Shortcut("Ctrl+Z");
  EXPECT_EQ(Cell(0, 6), "identical");
  EXPECT_EQ(Form->Caption(), "image.bin - RUVO Blocks");
  EXPECT_EQ(Form->Model.PlainOf(0), Plains[0]);
  Driver().Shortcut("Ctrl+Y");
  EXPECT_EQ(Cell(0, 6), "edited");

  // Save in place: the old image kept as the backup, the receipt shown.
  Driver().Shortcut("Ctrl+S");
  EXPECT_EQ(Read(Path("image.bin.bak")), ImageBytes);
  EXPECT_EQ(Read(Path("image.bin")),
            TByteArray(Form->Model.Image().begin(), Form->Model.Image().end()));
  EXPECT_EQ(Kinds(), "OOIOQI");
  EXPECT_NE(LastText().find("block $00001000: crc32"), std::string::npos);
  EXPECT_NE(LastText().find("the same"), std::string::npos);
  EXPECT_EQ(Form->Caption(), "image.bin - RUVO Blocks");
}

TEST_F(Blocks, SaveAsAndExportShowTheirReceipts) {
  OpenByKeys();
  ReplaceFocused(Words(2500, 8));
  // Save As over a file that exists: asked first; the receipt proves the changed block.
  Put("taken.bin", {1, 2, 3});
  TDialogSeam::QueueFileName(Path("taken.bin"));
  QueueReply(TReply::Yes);
  Driver().Shortcut("Ctrl+Shift+S");
  EXPECT_EQ(Kinds(), "OOQSQI");
  EXPECT_NE(LastText().find("1 changed block proven"), std::string::npos);
  EXPECT_EQ(Read(Path("taken.bin")),
            TByteArray(Form->Model.Image().begin(), Form->Model.Image().end()));
  EXPECT_EQ(Form->Caption(), "taken.bin - RUVO Blocks");
  EXPECT_EQ(Read(Path("image.bin")), ImageBytes);
  // The patch against the image as opened, checked in memory.
  TDialogSeam::QueueFileName(Path("edit.ips"));
  Driver().Shortcut("Ctrl+P");
  EXPECT_EQ(Kinds(), "OOQSQISI");
  EXPECT_NE(LastText().find("gives the image as edited"), std::string::npos);
  EXPECT_GT(fs::file_size(Path("edit.ips")), 0u);
}

// A plain file dropped on a row replaces that row's block, after the gauge.
TEST_F(Blocks, FileDroppedOnARowReplacesItsBlock) {
  OpenByKeys();
  const TByteArray plain = Words(4000, 6);
  Put("dropped.bin", plain);
  QueueReply(TReply::Yes);
  Driver().DropOnRow(Form->List, 1, {Path("dropped.bin")});
  EXPECT_EQ(Kinds(), "OQ");
  EXPECT_EQ(LastText().find("Block $00006001 with dropped.bin"), 0u);
  EXPECT_EQ(Cell(1, 6), "edited");
  EXPECT_EQ(Form->Model.PlainOf(1), plain);
}

TEST_F(Blocks, LeavingWithUnsavedEditsAsksFirst) {
  OpenByKeys();
  ReplaceFocused(Words(1000, 4));
  ASSERT_TRUE(Form->Model.Modified());
  QueueReply(TReply::Cancel);
  EXPECT_FALSE(Driver().Close(Form.get()));
  EXPECT_EQ(TDialogSeam::Shown.back().Kind, TShownDialog::Question);
  EXPECT_EQ(Form->Caption(), "image.bin * - RUVO Blocks"); // still there
  QueueReply(TReply::No);
  EXPECT_TRUE(Driver().Close(Form.get()));
  EXPECT_EQ(Read(Path("image.bin")), ImageBytes); // nothing was written
}

// The folder prompt is the real one: the name of a folder still to be made is typed into
// it and Enter pressed, as a user does; the folder is made and holds the extraction.
TEST_F(Blocks, RealFolderPromptTakesATypedFolder) {
  TDialogSeam::Reset();
  Form->OpenImage(Path("image.bin"));
  WaitForScan();
  bool answered = false;
  Driver().AnswerFolderPrompt(Path("typed"), answered);
  Driver().Shortcut("Ctrl+A");
  Driver().Shortcut("Ctrl+E");
  EXPECT_TRUE(answered);
  EXPECT_TRUE(fs::exists(Path("typed/manifest.json"))) << Form->Status->Text();
  for (std::size_t i = 0; i < Starts.size(); ++i)
    EXPECT_EQ(Read(Path("typed/" + BlockFileName(Starts[i]))), Plains[i]) << i;
}

} // namespace
