// The real TForm1 driven through the window driver (Driver.h), so that each behaviour is
// checked on every side of the platform layer with one body: on Qt under the offscreen
// platform, and on Win32 under wine's null driver. The window, the key filter and the
// trim through typed keys and a paste, Tab and the buttons' keys, the link button, both
// commands with their main paths and failures (dialogs through the layer's seam), long
// work on the worker, and one command through the system's real dialogs.
//
// After every test: no dialog went unanswered, the busy cursor is gone, the commands
// hold nothing, and the test's folder can be removed (on Windows an open file would
// keep it).
#include "Driver.h"
#include "Guards.h"
#include "Main.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using TBytes = std::string;
using TDriver = TWindowDriver;

// Example 1 of the packed format: the block of "abababab", 7 bytes, 8 fetched.
const TBytes ExampleBlock("\x20\x28\xC0\x61\x62\x80\x3F", 7);

// Builds a block with the codec directly, past the CompressCall hook, so a test that replaces the
// hook does not affect it. The buffer is sized for the worst case and then cut to the length that
// Compress returned.
TBytes Pack(const TBytes& plain) {
  TByteArray packed(MaxPackedSize(plain.size()), 0);
  TLZ codec;
  const std::int32_t size = codec.Compress(TByteArray(plain.begin(), plain.end()), packed,
                                           static_cast<std::uint32_t>(plain.size()));
  return TBytes(packed.begin(), packed.begin() + size);
}

// Gives nullopt when the file cannot be opened and an empty string when it is empty, so a
// comparison tells a missing output from an empty one.
std::optional<TBytes> ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return TBytes(std::istreambuf_iterator<char>(in), {});
}

// Gives each test a fresh, shown TForm1, a started dialog seam, an own folder and a link opener
// that records instead of opening. The opener and the two codec hooks are globals, so they are
// saved here and put back afterwards; a test may replace them freely.
class Window : public ::testing::Test {
protected:
  void SetUp() override {
    Folder = NewTestFolder("ruvo-window-");
    TDialogSeam::Start();
    SavedOpener = UrlOpener;
    SavedCompress = CompressCall;
    SavedDecompress = DecompressCall;
    UrlOpener = [this](const std::string& url) {
      OpenedUrls.push_back(url);
      return OpenerTakes;
    };
    // Error reports carry this title, which differs from the form's own caption with its version.
    Application->Title = "RUVO CODEC";
    // The driver starts before the form is constructed, since the form creates its controls on the
    // running platform.
    Driver().Start();
    Form = std::make_unique<TForm1>(nullptr);
    Driver().Show(Form.get());
  }

  // The order matters: the leftovers and the cursor are read while form and seam are still as the
  // test left them, then everything is taken down, and the findings are judged last.
  void TearDown() override {
    const TSeamLeftovers left = TSeamLeftovers::Now();
    const bool busy = Driver().BusyCursor();
    Form.reset();
    TDialogSeam::Reset();
    UrlOpener = SavedOpener;
    CompressCall = SavedCompress;
    DecompressCall = SavedDecompress;
    std::error_code error;
    // The overload with an error_code does not throw, so a file still held open becomes a failed
    // expectation and the checks below still run.
    fs::remove_all(Folder, error);
    EXPECT_FALSE(error) << "the test's folder stays (a file still open?): " << error.message();
    EXPECT_FALSE(left.Unexpected) << "a dialog was shown that the test did not expect";
    EXPECT_FALSE(left.AnswersLeft) << "a queued dialog answer was not used";
    EXPECT_FALSE(busy) << "the busy cursor was left on";
    EXPECT_TRUE(!InFile && !OutFile && !Codec);
  }

  std::string Path(const std::string& name) const { return (Folder / name).string(); }
  // Returns the path so that a call can be passed straight on as a queued answer. The file is
  // closed before the return.
  std::string Put(const std::string& name, const TBytes& bytes) const {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }
  // Counts the folder's direct entries; tests use it to prove that a failed or cancelled command
  // left no output behind.
  int FilesInFolder() const {
    return static_cast<int>(
        std::distance(fs::directory_iterator(Folder), fs::directory_iterator()));
  }

  // One letter for each dialog shown, in order: O for open, S for save, E for the error report, M
  // for a message box. "OS" is thus a command that ran through to its save dialog.
  static std::string Kinds() { return TDialogSeam::Kinds(); }
  static std::string LastText() { return TDialogSeam::LastText(); }

  // Runs the Decompress command on input with Offset holding offset; saveAs empty cancels
  // the save dialog.
  void Decompress(const std::string& input, const std::string& offset, const std::string& saveAs) {
    // SetText does not pass the key filter, so tests can put in text that could not be typed, such
    // as "$zz".
    Form->Offset->SetText(offset);
    // The answers have to be queued before the click, because the command takes them while Click
    // is still running.
    TDialogSeam::QueueFileName(input);
    if (saveAs.empty())
      TDialogSeam::QueueCancel();
    else
      TDialogSeam::QueueFileName(saveAs);
    Driver().Click(Form->Button2);
  }

  // The first member declared, so it is built before SetUp and is the last of the members to be
  // destroyed, after TearDown has run.
  TProcessWatchdog Watchdog{::testing::UnitTest::GetInstance()->current_test_info()->name(),
                            std::chrono::seconds(60)};
  fs::path Folder;
  std::unique_ptr<TForm1> Form;
  std::function<bool(const std::string&)> SavedOpener;
  TCompressCall SavedCompress;
  TDecompressCall SavedDecompress;
  std::vector<std::string> OpenedUrls;
  bool OpenerTakes = true;
};

// ---- The window

TEST_F(Window, HasItsCaptionControlsHintAndTabOrder) {
  EXPECT_EQ(Form->Caption(), "RUVO CODEC v1.01");
  EXPECT_TRUE(Driver().HasIcon(Form.get()));
  struct TPlace {
    TControl* Control;
    TDriver::TBounds Bounds;
  };
  // Left, top, width and height, in the layout's units at 96 pixels per inch.
  const std::vector<TPlace> places = {
      {Form->SpeedButton1, {96, 224, 73, 22}}, {Form->Button1, {96, 152, 75, 25}},
      {Form->Button2, {96, 192, 75, 25}},      {Form->Offset, {88, 72, 121, 21}},
      {Form->EndAddress, {88, 96, 121, 21}},
  };
  for (const auto& place : places)
    EXPECT_EQ(Driver().Bounds(place.Control), place.Bounds) << place.Control->Hint();
  // A label's width depends on the font, so only its corner is exact. Its right edge must stay
  // left of 88, where the fields begin.
  for (const auto& [label, top] : {std::pair{Form->Label1, 72}, std::pair{Form->Label2, 96}}) {
    const TDriver::TBounds bounds = Driver().Bounds(label);
    EXPECT_EQ(bounds.Left, 16);
    EXPECT_EQ(bounds.Top, top);
    EXPECT_GT(bounds.Width, 0);
    EXPECT_LT(bounds.Left + bounds.Width, 88) << "the label runs into its field";
  }
  EXPECT_EQ(Form->Label1->Caption(), "Start Address");
  EXPECT_EQ(Form->Label2->Caption(), "End Address");
  EXPECT_EQ(Form->Button1->Caption(), "Compress");
  EXPECT_EQ(Form->Button2->Caption(), "Decompress");
  EXPECT_EQ(Form->SpeedButton1->Caption(), "TOLVARIK");
  EXPECT_EQ(Form->Offset->Text(), "$0");
  EXPECT_EQ(Form->EndAddress->Text(), "");
  EXPECT_EQ(Form->SpeedButton1->Hint(), "go to tolvarik site");
  EXPECT_TRUE(Form->SpeedButton1->Flat());
  for (TControl* control : std::vector<TControl*>{Form->Label1, Form->Label2, Form->Button1,
                                                  Form->Button2, Form->Offset, Form->EndAddress})
    EXPECT_EQ(control->Hint(), "");

  // The window opens with the focus on Compress; Tab runs Compress, Decompress, start
  // address, end address, and round again.
  EXPECT_EQ(Driver().Focused(Form.get()), Form->Button1);
  const std::vector<TControl*> chain = {Form->Button1, Form->Button2, Form->Offset,
                                        Form->EndAddress};
  // Runs one step past the end of the list: at i = 4 the index 4 % 4 is 0, so the fourth Tab must
  // come back to Compress. The link button is not in the chain.
  for (std::size_t i = 1; i <= chain.size(); ++i) {
    Driver().Key(TDriver::Tab);
    EXPECT_EQ(Driver().Focused(Form.get()), chain[i % chain.size()]) << i;
  }
}

// The window at the screen's DPI: its outer size in pixels is the layout's 281 x 290 at
// 96 pixels per inch scaled to the DPI, and its controls, read back at 96 pixels per
// inch, keep their places. RUVO_TEST_DPI names the DPI that the run set up (the Windows
// run checks 144, where everything comes out 1.5 times its size).
TEST_F(Window, TakesTheScreensDpi) {
  const char* const configured = std::getenv("RUVO_TEST_DPI");
  // Without the variable the run counts as 96, where the scaled sizes equal the layout's own.
  const int dpi = configured ? std::atoi(configured) : 96;
  EXPECT_EQ(Driver().Dpi(Form.get()), dpi);
  const TDriver::TBounds outer = Driver().OuterBounds(Form.get());
  // Adding 48, half of 96, makes the integer division round: at 144 the width is (40464 + 48) / 96
  // = 422, for an exact 421.5.
  EXPECT_EQ(outer.Width, (281 * dpi + 48) / 96); // rounded to the nearest pixel
  EXPECT_EQ(outer.Height, (290 * dpi + 48) / 96);
  EXPECT_EQ(Driver().Bounds(Form->Button1), (TDriver::TBounds{96, 152, 75, 25}));
  EXPECT_EQ(Driver().Bounds(Form->Offset), (TDriver::TBounds{88, 72, 121, 21}));
  const TDriver::TBounds label = Driver().Bounds(Form->Label1);
  EXPECT_LT(label.Left + label.Width, 88) << "the label's font did not scale with the layout";
  // Read back at 96 pixels per inch, a font that stayed small on a 144 DPI screen would measure
  // two thirds of its width, so a lower bound is needed beside the upper one.
  EXPECT_GT(label.Width, 40) << "the label's font did not scale with the layout";
}

// The focus is set on Decompress first, so that a link button which took it would show. The second
// click meets an opener that refuses, and still no dialog may appear.
TEST_F(Window, LinkButtonOpensTheSiteTakesNoFocusAndReportsNothing) {
  Driver().Focus(Form->Button2);
  Driver().Click(Form->SpeedButton1);
  OpenerTakes = false; // the desktop could not open it
  Driver().Click(Form->SpeedButton1);
  EXPECT_EQ(OpenedUrls, std::vector<std::string>(2, "https://www.tolvarik.example/"));
  EXPECT_TRUE(TDialogSeam::Shown.empty());
  EXPECT_EQ(Driver().Focused(Form.get()), Form->Button2);
}

// ---- Keys

TEST_F(Window, EnterAndSpacePressTheFocusedButtonOnce) {
  // Exactly as many answers as presses expected. One press too many would find the queue empty and
  // count as unexpected, one too few would leave an answer over; TearDown reports both.
  for (int i = 0; i < 4; ++i)
    TDialogSeam::QueueCancel();
  Driver().Focus(Form->Button1);
  Driver().Key(TDriver::Return);
  EXPECT_EQ(Kinds(), "O");
  Driver().Focus(Form->Button2);
  Driver().Key(TDriver::KeypadEnter);
  EXPECT_EQ(Kinds(), "OO");
  // No new Focus call here: Button2 must still hold the focus after its cancelled command.
  Driver().Key(TDriver::Space);
  EXPECT_EQ(Kinds(), "OOO");
  for (const int modifier : {TDriver::Ctrl, TDriver::Alt, TDriver::Meta})
    Driver().Key(TDriver::Return, modifier);
  EXPECT_EQ(Kinds(), "OOO") << "Enter with Ctrl, Alt or Meta pressed the button";
  Driver().HoldKey(TDriver::Return);
  EXPECT_EQ(Kinds(), "OOOO") << "a held Enter pressed the button more than once";
  // Enter in a text field must neither press a button nor alter the text.
  Driver().Focus(Form->Offset);
  Driver().Key(TDriver::Return);
  Driver().Key(TDriver::KeypadEnter);
  EXPECT_EQ(Kinds(), "OOOO");
  EXPECT_EQ(Form->Offset->Text(), "$0");
}

// A "$" passes only where it becomes the first character and the only "$" of the text,
// once it has replaced the selection.
TEST_F(Window, KeyFilter) {
  struct TCase {
    const char* Name;
    std::string Before;
    int SelStart; // -1: caret at the end
    int SelLength;
    std::string Typed;
    std::string After;
  };
  // The rows look at the text as it would be after the key. In "$123" with the first two
  // characters selected the old dollar goes, so "$" gives "$23"; in "1234" with the middle two
  // selected the dollar would land second, so the key is dropped and the selected text survives.
  const std::vector<TCase> cases = {
      {"digits and a letter beyond f", "", -1, 0, "12x", "12"},
      {"dollar first, then hex", "", -1, 0, "$1f", "$1f"},
      {"dollar into a filled field", "12", -1, 0, "$", "12"},
      {"second dollar", "", -1, 0, "$$1", "$1"},
      {"all hex digits", "", -1, 0, "09afAF", "09afAF"},
      {"blank sign and other letters", "", -1, 0, " -+gGzZ.,", ""},
      {"non-ASCII letters", "", -1, 0, "жä€", ""},
      {"selected all", "$0", 0, 2, "$1000", "$1000"},
      {"selected all without a dollar", "12", 0, 2, "$", "$"},
      {"selected part at the start", "1234", 0, 2, "$", "$34"},
      {"selected part holding the dollar", "$123", 0, 2, "$", "$23"},
      {"selected part after the start", "1234", 1, 2, "$", "1234"},
      {"selected part beside a dollar", "$123", 1, 2, "$", "$123"},
      {"caret at the start, no dollar", "12", 0, 0, "$", "$12"},
      {"caret at the start, a dollar there", "$12", 0, 0, "$", "$12"},
      {"caret inside, no dollar", "12", 1, 0, "$", "12"},
  };
  for (const auto& c : cases) {
    Form->Offset->SetText(c.Before);
    Driver().Focus(Form->Offset);
    // Selecting comes last, because setting the text or the focus can move the caret and the
    // selection.
    Driver().Select(Form->Offset, c.SelStart, c.SelLength);
    Driver().Type(c.Typed);
    EXPECT_EQ(Form->Offset->Text(), c.After) << c.Name;
  }
}

// Tab selects the whole start address; a typed "$1000" then replaces it and is read as
// hexadecimal.
TEST_F(Window, DollarTypedAfterTabbingIntoTheStartAddress) {
  // The block follows 0x1000 filler bytes, so reading "$1000" as decimal 1000 would start in the
  // filler. Eight bytes are fetched for the 7-byte block, which makes the end 0x1000 + 8 - 1 =
  // 0x1007.
  const std::string input = Put("image.bin", TBytes(0x1000, '\xAA') + ExampleBlock);
  Driver().Focus(Form->Button2);
  Driver().Key(TDriver::Tab);
  ASSERT_EQ(Driver().Focused(Form.get()), Form->Offset);
  EXPECT_EQ(Driver().SelectedText(Form->Offset), "$0");
  Driver().Type("$1000");
  EXPECT_EQ(Form->Offset->Text(), "$1000");
  TDialogSeam::QueueFileName(input);
  TDialogSeam::QueueCancel();
  Driver().Click(Form->Button2);
  EXPECT_EQ(Form->EndAddress->Text(), "$00001007");
}

// Keys that produce control characters take different ways: Backspace must still edit, for a
// single character and for a selection, while Enter and Escape leave the text alone. Once the
// field is empty, a dollar is accepted again.
TEST_F(Window, BackspacePassesEnterEscapeAndBlankDoNothing) {
  Form->Offset->SetText("$12");
  Driver().Focus(Form->Offset);
  Driver().Select(Form->Offset, -1, 0);
  Driver().Key(TDriver::Return);
  Driver().Key(TDriver::Escape);
  Driver().Key(TDriver::Space);
  EXPECT_EQ(Form->Offset->Text(), "$12");
  Driver().Key(TDriver::Backspace);
  EXPECT_EQ(Form->Offset->Text(), "$1");
  Driver().Select(Form->Offset, 0, 2);
  Driver().Key(TDriver::Backspace);
  EXPECT_EQ(Form->Offset->Text(), "");
  Driver().Type("$A");
  EXPECT_EQ(Form->Offset->Text(), "$A");
}

// The "x" and the inner blank of the second paste could not have been typed, which shows that
// pasted text goes round the key filter. Trimming removes the outer tab and blanks and leaves the
// inner one.
TEST_F(Window, PasteIsTrimmedButNotFiltered) {
  Form->Offset->SetText("");
  Driver().Focus(Form->Offset);
  Driver().Paste("  $10  ");
  EXPECT_EQ(Form->Offset->Text(), "$10");
  Driver().Select(Form->Offset, 0, 3);
  Driver().Paste("\t1 x  ");
  EXPECT_EQ(Form->Offset->Text(), "1 x");
}

// Neither filter nor trim applies to this field: the blanks at both ends stay.
TEST_F(Window, EndAddressTakesAnyText) {
  Driver().Focus(Form->EndAddress);
  Driver().Type(" any text $ -+ ");
  EXPECT_EQ(Form->EndAddress->Text(), " any text $ -+ ");
}

// ---- Decompress

TEST_F(Window, DecompressReadsTheAddressAsTypedShowsTheEndAndSavesThePlainBytes) {
  struct TCase {
    std::string Typed, Shown;
    int Start;
    std::string End;
  };
  // Text with a hex letter but no dollar gets one, both on screen and in meaning: "10A0" is shown
  // as "$10A0". Digits alone stay decimal, so "1000" ends at 1000 + 7 = 1007, which is $3EF.
  const std::vector<TCase> cases = {
      {"$0", "$0", 0, "$00000007"},
      {"$1000", "$1000", 0x1000, "$00001007"},
      {"1000", "1000", 1000, "$000003EF"},
      {"10A0", "$10A0", 0x10A0, "$000010A7"},
      {"$10a0", "$10a0", 0x10A0, "$000010A7"},
      {"abc", "$abc", 0xABC, "$00000AC3"},
  };
  for (const auto& c : cases) {
    // Starting again clears the records, so Kinds covers this row alone.
    TDialogSeam::Start();
    const std::string input = Put("image.bin", TBytes(static_cast<std::size_t>(c.Start), '\xAA') +
                                                   ExampleBlock + TBytes(100, '\x55'));
    // Without this, the output of the row before could satisfy the comparison below.
    fs::remove(Path("out.bin"));
    Decompress(input, c.Typed, Path("out.bin"));
    EXPECT_EQ(Kinds(), "OS") << c.Typed;
    // The offered name appends to the whole input name, "image.bin.unpacked", whereas Compress
    // replaces the extension.
    EXPECT_EQ(TDialogSeam::Shown.at(1).Text, input + ".unpacked");
    EXPECT_EQ(Form->Offset->Text(), c.Shown);
    EXPECT_EQ(Form->EndAddress->Text(), c.End) << c.Typed;
    EXPECT_EQ(ReadWhole(Path("out.bin")), std::optional<TBytes>("abababab")) << c.Typed;
  }
}

TEST_F(Window, DecompressTakesABlockOutOfALargerFile) {
  TBytes plain;
  // The values cycle through 0 to 250, followed by a long run of one letter and by line ends and a
  // 0x1A, which file access in text mode could change on Windows.
  for (int i = 0; i < 3000; ++i)
    plain += static_cast<char>(i * 7 % 251);
  plain += TBytes(20000, 'z') + "tail\r\n\x1A";
  const TBytes block = Pack(plain);
  // The block lies at 100, which is $64, with other bytes on both sides. Decompression must find
  // the block's end by itself and not take in the trailing 500.
  const std::string input = Put("image", TBytes(100, '\0') + block + TBytes(500, '\x1A'));
  Decompress(input, "$64", Path("plain.out"));
  // Input is fetched two bytes at a time, so an odd block length rounds up: 7 becomes 8, and 8
  // stays 8. The end address counts the fetched bytes, not the block's own.
  const std::size_t fetched = (block.size() + 1) / 2 * 2;
  EXPECT_EQ(Form->EndAddress->Text(),
            "$" + IntToHex(static_cast<std::int32_t>(100 + fetched - 1), 8));
  EXPECT_EQ(ReadWhole(Path("plain.out")), std::optional<TBytes>(plain));
}

// The end address is written before the save dialog opens, so cancelling there keeps it although
// no file was made.
TEST_F(Window, DecompressCancelledSaveKeepsTheEndAddressAndCancelledOpenDoesNothing) {
  Decompress(Put("block.bin", ExampleBlock), "$0", "");
  EXPECT_EQ(Kinds(), "OS");
  EXPECT_EQ(Form->EndAddress->Text(), "$00000007");
  EXPECT_EQ(FilesInFolder(), 1);

  TDialogSeam::Start();
  // A command that got past its open dialog would turn this into "$1f"; the unchanged text below
  // shows that a cancelled open stops before the address is touched.
  Form->Offset->SetText("1f");
  TDialogSeam::QueueCancel();
  Driver().Click(Form->Button2);
  EXPECT_EQ(Kinds(), "O");
  EXPECT_EQ(Form->Offset->Text(), "1f");
  EXPECT_EQ(Form->EndAddress->Text(), "$00000007");
}

TEST_F(Window, DecompressFailures) {
  const TBytes block = ExampleBlock;
  struct TCase {
    TBytes Contents;                   // empty: no file at all
    std::string Typed, Shown, Message; // %: the input's path
  };
  // The rows also fix the order of the checks. The missing file is reported despite the bad "$zz",
  // so the file is opened before the address is read. "100000000a" gains its dollar before it is
  // refused. With the 7-byte file, start 7 is exactly its end and gets a message of its own, while
  // start 8 lies behind it and ends in a range error.
  const std::vector<TCase> cases = {
      {"", "$zz", "$zz", "Cannot open file \"%\". No such file or directory."},
      {block, "", "", "'' is not a valid integer value."},
      {block, "$", "$", "'$' is not a valid integer value."},
      {block, "2147483648", "2147483648", "'2147483648' is not a valid integer value."},
      {block, "100000000a", "$100000000a", "'$100000000a' is not a valid integer value."},
      {block, "$FFFFFFFF", "$FFFFFFFF", "Start address $FFFFFFFF lies beyond $7FFFFFFF."},
      {block, "8", "8", "Range check error."},
      {block, "7", "7", "Nothing to decompress: the file ends at start address 7."},
      {block.substr(0, 5), "$0", "$0",
       "The packed block at start address $0 runs past the end of the file."},
      {TBytes("\x00\x80\x00\x00\x00\x00\x00\x00", 8), "$0", "$0",
       "The bytes at start address $0 are no packed block."},
  };
  for (const auto& c : cases) {
    TDialogSeam::Start();
    fs::remove(Path("in.bin"));
    const std::string input = c.Contents.empty() ? Path("missing.bin") : Put("in.bin", c.Contents);
    // A marker text: it must survive each failure, since an end address is shown after a
    // successful decompression alone.
    Form->EndAddress->SetText("unchanged");
    Form->Offset->SetText(c.Typed);
    TDialogSeam::QueueFileName(input);
    Driver().Click(Form->Button2);
    std::string message = c.Message;
    // Messages without a placeholder stay as they are.
    if (const auto at = message.find('%'); at != std::string::npos) message.replace(at, 1, input);
    EXPECT_EQ(Kinds(), "OE") << c.Typed;
    EXPECT_EQ(TDialogSeam::Shown.back().Caption, "RUVO CODEC");
    EXPECT_EQ(LastText(), message);
    EXPECT_EQ(Form->Offset->Text(), c.Shown);
    EXPECT_EQ(Form->EndAddress->Text(), "unchanged");
    // The input at most: a failure before the save dialog may not leave an output file.
    EXPECT_EQ(FilesInFolder(), c.Contents.empty() ? 0 : 1);
  }
}

// ---- Compress

TEST_F(Window, CompressSavesTheProvenBlockThatDecompressGivesBack) {
  // The extension is replaced, so "ab.txt" is offered as "ab.packed". Both address fields belong
  // to the other command and must come through unchanged.
  const std::string input = Put("ab.txt", "abababab");
  Form->Offset->SetText("$12");
  Form->EndAddress->SetText("kept");
  TDialogSeam::QueueFileName(input);
  TDialogSeam::QueueFileName(Path("ab.out"));
  Driver().Click(Form->Button1);
  EXPECT_EQ(Kinds(), "OS");
  EXPECT_EQ(TDialogSeam::Shown.at(1).Text, Path("ab.packed"));
  EXPECT_EQ(ReadWhole(Path("ab.out")), std::optional<TBytes>(ExampleBlock));
  EXPECT_EQ(Form->Offset->Text(), "$12");
  EXPECT_EQ(Form->EndAddress->Text(), "kept");

  // A round trip through both commands and real files, with line ends and a 0x1A inside to show
  // that reading and writing are binary.
  const TBytes plain = TBytes(9000, 'r') + "\r\n\x1A end";
  Put("data", plain);
  TDialogSeam::QueueFileName(Path("data"));
  TDialogSeam::QueueFileName(Path("data.packed"));
  Driver().Click(Form->Button1);
  Decompress(Path("data.packed"), "$0", Path("data.back"));
  // The seam was not restarted, so the records add up: two dialogs for each of three commands.
  EXPECT_EQ(Kinds(), "OSOSOS");
  EXPECT_EQ(ReadWhole(Path("data.back")), std::optional<TBytes>(plain));
}

// Before it offers to save, the command unpacks its own result and compares it with the input. The
// hook spoils the block after a genuine compression: byte 3 of the example block is 'a' (0x61) and
// becomes 0x60. The proof must fail, and no save dialog may follow the message.
TEST_F(Window, CompressFailedProofShowsTheMessageAndSavesNothing) {
  CompressCall = [](TLZ& codec, const TByteArray& plain, TByteArray& destination,
                    std::uint32_t size) {
    const std::int32_t length = codec.Compress(plain, destination, size);
    destination[3] ^= 0x01; // a literal byte of the block goes wrong
    return length;
  };
  TDialogSeam::QueueFileName(Put("ab.txt", "abababab"));
  Driver().Click(Form->Button1);
  EXPECT_EQ(Kinds(), "OM");
  EXPECT_EQ(TDialogSeam::Shown.at(1).Caption, "Error");
  EXPECT_EQ(LastText(), "Ошибка сжатия!\r\nСообщите о проблеме автору");
  EXPECT_EQ(FilesInFolder(), 1);
}

// The folder "no" does not exist, so the failure comes after the save dialog was answered, when
// the file is created. It ends in the error report, not in the message box of a failed proof.
TEST_F(Window, CompressOutputThatCannotBeCreated) {
  const std::string output = (Folder / "no" / "out.packed").string();
  TDialogSeam::QueueFileName(Put("in.txt", "some text, some text"));
  TDialogSeam::QueueFileName(output);
  Driver().Click(Form->Button1);
  EXPECT_EQ(Kinds(), "OSE");
  EXPECT_EQ(LastText(), "Cannot create file \"" + output + "\". No such file or directory.");
  EXPECT_EQ(FilesInFolder(), 1);
}

// ---- Long commands

// While a command's codec work runs, the window takes events (timers fire) with the busy
// cursor up, and a click or Enter on a button does nothing; then the command goes on in
// order to its save dialog.
TEST_F(Window, LongCommandKeepsTheWindowAliveAndDropsInput) {
  for (const bool compress : {true, false}) {
    TDialogSeam::Start();
    TGate gate;
    // Both hooks go back first: the lambda of the round before refers to a gate that no longer
    // exists.
    DecompressCall = SavedDecompress;
    CompressCall = SavedCompress;
    if (compress)
      CompressCall = [&gate](TLZ& codec, const TByteArray& plain, TByteArray& destination,
                             std::uint32_t size) {
        gate.Wait();
        return codec.Compress(plain, destination, size);
      };
    else
      DecompressCall = [&gate](TLZ& codec, const TByteArray& source, TByteArray& dest) {
        gate.Wait();
        return codec.Decompress(source, dest);
      };
    const std::string input = compress ? Put("ab.txt", "abababab") : Put("ab.bin", ExampleBlock);
    fs::remove(Path("out"));
    TDialogSeam::QueueFileName(input);
    TDialogSeam::QueueFileName(Path("out"));
    TButton* button = compress ? Form->Button1 : Form->Button2;
    Driver().Focus(button);

    bool busyMeanwhile = false;
    std::string kindsMeanwhile;
    // Comes back every millisecond until the codec work has reached the gate. It captures itself
    // by reference to do so, and therefore has to outlive the command.
    std::function<void()> tick = [&]() {
      if (!gate.Entered) {
        Driver().After(1, tick);
        return;
      }
      busyMeanwhile = Driver().BusyCursor();
      // The path for the save dialog is still queued here, so input that got through would open a
      // dialog, use up that answer and lengthen the "O" recorded below.
      Driver().Click(Form->Button1);
      Driver().Click(Form->Button2);
      Driver().Key(TDriver::Return);
      kindsMeanwhile = Kinds();
      // Opening the gate from a second, later timer shows that the window goes on taking events
      // after the dropped input.
      Driver().After(50, [&]() { gate.Opened = true; });
    };
    // The timer is set before the key, because Key comes back when the whole command is over, and
    // the work waits at a gate that this timer opens.
    Driver().After(1, tick);
    Driver().Key(TDriver::Return);

    EXPECT_TRUE(gate.OpenedInTime) << "the window took no events while the codec worked";
    EXPECT_NE(gate.Thread, std::this_thread::get_id());
    EXPECT_TRUE(busyMeanwhile);
    EXPECT_EQ(kindsMeanwhile, "O");
    // One call in all: neither the clicks nor Enter started the codec a second time.
    EXPECT_EQ(gate.Calls.load(), 1);
    EXPECT_EQ(Kinds(), "OS");
    EXPECT_EQ(ReadWhole(Path("out")), std::optional<TBytes>(compress ? ExampleBlock : "abababab"));
    EXPECT_FALSE(Driver().BusyCursor());
  }
}

// An error raised inside the codec work ends the command in the error report, with the
// cursor back and the window taking clicks again.
TEST_F(Window, ErrorInTheCodecWorkEndsInItsReport) {
  // Throws a standard exception on the worker, so the error has to cross to the window's thread
  // before it can be reported.
  DecompressCall = [](TLZ&, const TByteArray&, TByteArray&) -> std::int32_t {
    throw std::bad_alloc();
  };
  Form->EndAddress->SetText("unchanged");
  TDialogSeam::QueueFileName(Put("ab.bin", ExampleBlock));
  Driver().Click(Form->Button2);
  EXPECT_EQ(Kinds(), "OE");
  EXPECT_EQ(TDialogSeam::Shown.at(1).Caption, "RUVO CODEC");
  EXPECT_EQ(LastText(), "Out of memory.");
  EXPECT_EQ(Form->EndAddress->Text(), "unchanged");
  EXPECT_FALSE(Driver().BusyCursor());
  // A second command that reaches its open dialog proves that input is accepted again after the
  // failure.
  TDialogSeam::QueueCancel();
  Driver().Click(Form->Button2);
  EXPECT_EQ(Kinds(), "OEO");
}

// ---- Real dialogs

// The system's open dialog and error report, answered as the user would; afterwards the
// focus is back on the button that started the command.
TEST_F(Window, RealDialogsDriveTheDecompressCommand) {
  TDialogSeam::Reset(); // the system's dialogs from here on
  const std::string input = Put("block.bin", ExampleBlock);
  // An empty address makes the command fail right after the open dialog, so one run passes through
  // both of the system's dialogs, the 2 given below.
  Form->Offset->SetText("");
  Driver().Focus(Form->Button2);
  std::vector<std::string> seen;
  // The answers are arranged beforehand, since the key press does not return until the dialogs are
  // closed.
  Driver().AnswerRealDialogs(input, seen, 2);
  Driver().Key(TDriver::Return);
  EXPECT_EQ(seen,
            (std::vector<std::string>{
                "file dialog", "RUVO CODEC | '' is not a valid integer value. | error icon"}));
  EXPECT_EQ(Form->OpenDialog1->FileName, input);
  EXPECT_EQ(Form->EndAddress->Text(), "");
  // Lets events still waiting after the dialogs closed be handled before the focus is read.
  Driver().ProcessEvents();
  EXPECT_EQ(Driver().Focused(Form.get()), Form->Button2);
  Driver().Key(TDriver::Tab);
  EXPECT_EQ(Driver().Focused(Form.get()), Form->Offset);
}

} // namespace
