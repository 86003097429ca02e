// The layer's edges that need no window: the default error report's text and its route
// through the dialog seam, the seam itself, and the shell stand-in with its opener
// replaced (no browser ever starts here).
#include "Application.h"
#include "Dialogs.h"
#include "Errors.h"
#include "Shell.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace {

// Exercises the places where an error, a dialog or a link leaves the layer, with a recorder
// standing at each exit. Tests on the dialog seam follow one order: queue the answers, run the
// call, then read the records in TDialogSeam::Shown, which the fixture starts afresh and resets
// around each test. The shell tests swap the global UrlOpener for a lambda that notes the URL and
// returns a chosen verdict, then judge the numeric result of ShellExecuteA.
class SeamTest : public ::testing::Test {
protected:
  void SetUp() override { TDialogSeam::Start(); }
  void TearDown() override { TDialogSeam::Reset(); }
};

// The last byte decides: 'r' (0x72) and '/' (0x2F) lie above '.' (0x2E) and gain a stop, while '!'
// (0x21), ')' (0x29) and '.' itself do not. Empty text has no last byte and stays empty.
TEST(ReportTextTest, AddsAFullStopOnlyAfterBytesAboveTheFullStop) {
  EXPECT_EQ(TApplication::ReportText("Stream read error"), "Stream read error.");
  EXPECT_EQ(TApplication::ReportText("Done."), "Done.");
  EXPECT_EQ(TApplication::ReportText("Oops!"), "Oops!");
  EXPECT_EQ(TApplication::ReportText("(a)"), "(a)");
  EXPECT_EQ(TApplication::ReportText("'' is not a valid integer value"),
            "'' is not a valid integer value.");
  EXPECT_EQ(TApplication::ReportText("x/"), "x/.");
  EXPECT_EQ(TApplication::ReportText(""), "");
}

// CallHandler returns false when the callable threw and true when it ran through, so three calls
// leave two records.
TEST_F(SeamTest, AnEscapingErrorReachesTheReportCaptionedWithTheTitle) {
  Application->Title = "RUVO CODEC";
  EXPECT_FALSE(Application->CallHandler([] { throw EReadError(); }));
  EXPECT_FALSE(Application->CallHandler([] { throw std::bad_alloc(); }));
  EXPECT_TRUE(Application->CallHandler([] {}));
  // An ASSERT, because the lines below index both records.
  ASSERT_EQ(TDialogSeam::Shown.size(), 2u);
  EXPECT_EQ(TDialogSeam::Shown[0].Kind, TShownDialog::ErrorReport);
  EXPECT_EQ(TDialogSeam::Shown[0].Caption, "RUVO CODEC");
  EXPECT_EQ(TDialogSeam::Shown[0].Text, "Stream read error.");
  EXPECT_EQ(TDialogSeam::Shown[1].Text, "Out of memory.");
}

// Both dialog classes draw on one queue, so the first answer goes to the open dialog and the
// cancel to the save dialog, in the order of the Execute calls.
TEST_F(SeamTest, FileDialogsTakeQueuedAnswersInOrder) {
  TOpenDialog open(nullptr);
  TSaveDialog save(nullptr);
  TDialogSeam::QueueFileName("/tmp/a.bin");
  TDialogSeam::QueueCancel();
  EXPECT_TRUE(open.Execute());
  EXPECT_EQ(open.FileName, "/tmp/a.bin");
  save.FileName = "/tmp/a.packed";
  EXPECT_FALSE(save.Execute());
  EXPECT_EQ(save.FileName, "/tmp/a.packed"); // a cancelled dialog keeps the offered name
  EXPECT_FALSE(open.Execute());              // nothing queued: recorded as unexpected
  ASSERT_EQ(TDialogSeam::Shown.size(), 3u);
  EXPECT_EQ(TDialogSeam::Shown[1].Kind, TShownDialog::SaveFile);
  EXPECT_EQ(TDialogSeam::Shown[1].Text, "/tmp/a.packed");
  EXPECT_FALSE(TDialogSeam::Shown[1].Unexpected);
  EXPECT_TRUE(TDialogSeam::Shown[2].Unexpected);
}

TEST_F(SeamTest, MessageDlgIsCaptionedError) {
  EXPECT_EQ(MessageDlg("a\r\nb", mtError, {mbOK}, 0), mrOk);
  ASSERT_EQ(TDialogSeam::Shown.size(), 1u);
  EXPECT_EQ(TDialogSeam::Shown[0].Kind, TShownDialog::MessageBox);
  EXPECT_EQ(TDialogSeam::Shown[0].Caption, "Error");
  EXPECT_EQ(TDialogSeam::Shown[0].Text, "a\r\nb");
}

class ShellTest : public ::testing::Test {
protected:
  void SetUp() override {
    Saved = UrlOpener;
    // A refused URL is recorded too, since the push comes before the verdict.
    UrlOpener = [this](const std::string& url) {
      Opened.push_back(url);
      return Accept;
    };
  }
  // The lambda holds this fixture's pointer, so it has to leave the global before the fixture is
  // destroyed.
  void TearDown() override { UrlOpener = Saved; }

  std::function<bool(const std::string&)> Saved;
  std::vector<std::string> Opened;
  bool Accept = true;
};

TEST_F(ShellTest, OpensAHostNameOverHttps) {
  EXPECT_GT(ShellExecuteA(nullptr, "open", "www.example.org", nullptr, nullptr, SW_SHOW), 32);
  Accept = false;
  EXPECT_LE(ShellExecuteA(nullptr, "open", "example.org", nullptr, nullptr, SW_SHOW), 32);
  EXPECT_EQ(Opened, (std::vector<std::string>{"https://www.example.org/", "https://example.org/"}));
}

// Each refusal must come before the opener is reached, which the empty Opened list proves; the
// result alone could not tell it from a failed opening.
TEST_F(ShellTest, RefusesAnythingButABareHostName) {
  const std::vector<const char*> refused = {"",
                                            "https://example.org",
                                            "file:///etc/passwd",
                                            "example.org/path",
                                            "example.org; rm -rf ~",
                                            "-example.org",
                                            "user@example.org"};
  for (const char* file : refused)
    EXPECT_LE(ShellExecuteA(nullptr, "open", file, nullptr, nullptr, SW_SHOW), 32) << file;
  EXPECT_LE(ShellExecuteA(nullptr, "edit", "example.org", nullptr, nullptr, SW_SHOW), 32);
  EXPECT_LE(ShellExecuteA(nullptr, "open", nullptr, nullptr, nullptr, SW_SHOW), 32);
  EXPECT_TRUE(Opened.empty());
}

} // namespace
