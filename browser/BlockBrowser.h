// The block browser's model: an image opened into a working copy, the blocks found in it,
// and every change made to it, with no window.
//
// The file on disk is read once at Open and written only by the save calls; every replace
// changes the working copy. The scan runs on a thread of its own over the working copy, in
// windows of start addresses, and leaves the list so far in an inbox; Poll, called by the
// window on a timer (or by a test), takes it into the rows. While a scan runs the working
// copy does not change: replace, undo and redo refuse, so the scan's thread reads bytes
// that stay put. Each replace is one step on an undo list that holds the room's bytes
// before and after, so undo and redo cost the room, not the image.
//
// A row's room is the packed length of its block when the block was first found; it stays
// the room through every replace, so a block made shorter may grow back. Rows keep the
// blocks' start address order; Order() is the order the table shows.
//
// All block work goes through blocks/, and the files written (the extraction folder, a new
// image, the backup of an image replaced in place) through the same calls as `ruvo`.
#pragma once

#include "Insert.h"
#include "Manifest.h"
#include "Patch.h"
#include "Scan.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

enum class TColumn { Start, End, Packed, Plain, FillAfter, Crc32, State };
inline constexpr int ColumnCount = 7;
// "Start", "End", "Packed", "Plain", "Fill after", "CRC32", "State".
const char* ColumnTitle(TColumn column);

// One row of the table: a block and what the browser knows of it.
struct TRow {
  TBlockInfo Block;
  std::uint64_t Room = 0;   // the bytes a new block may take at Block.Start
  TFillRun FillAfter;       // the run of one byte behind the block
  bool Edited = false;      // replaced since the image was opened
  bool Overlapping = false; // its bytes reach into another row's block
  std::string Shortfall;    // the last replace tried did not fit: why
};

// How plain bytes would fit a row's room: the exact block, else the smallest.
struct TGauge {
  bool Fits = false;
  std::uint64_t Room = 0;
  std::uint64_t Size = 0; // the block that would be written
  TInsertMode Mode = TInsertMode::Exact;
  std::string Text; // "fits", "N bytes free" or "N bytes short"
};

// The check after a save or an export.
struct TReceipt {
  struct TLine {
    std::uint64_t Start = 0;
    std::uint32_t Wanted = 0; // the crc32 of the plain bytes put there
    std::uint32_t Found = 0;  // of what decodes there from the file written
    bool Ok = false;
  };
  std::vector<TLine> Lines; // a save: one per changed block
  bool Ok = false;
  std::string Text; // what was checked and how it came out, one line each
};

class TBlockBrowser {
public:
  TBlockBrowser();
  ~TBlockBrowser(); // stops a running scan and waits for it
  TBlockBrowser(const TBlockBrowser&) = delete;
  TBlockBrowser& operator=(const TBlockBrowser&) = delete;

  // Reads the image at path (as given, kept for the manifest) into a new working copy; the
  // rows, the steps and the scan's results of the image before are dropped. False sets
  // error and keeps the image before.
  bool Open(const std::string& path, std::string& error);
  bool IsOpen() const { return Opened; }
  const std::string& Path() const { return FilePath; }
  std::span<const std::uint8_t> Image() const { return Working; }
  // The image as it was opened: what a patch is made against.
  std::span<const std::uint8_t> Original() const { return Opening; }
  // The working copy differs from the file last read or written.
  bool Modified() const { return Position != SavedPosition; }

  // The scan: range and least plain size (From, To, MinPlain and MaxPlain are used).
  TScanOptions ScanSettings;
  std::uint64_t ScanWindow = 1u << 18; // start addresses between two hand-overs
  // Starts a scan of the working copy on the scan's thread (a running one is stopped
  // first); the rows are emptied and fill as Poll takes the news.
  void StartScan();
  // Asks the scan to stop after its current window; what it found stays.
  void StopScan();
  // True from StartScan until Poll has taken the scan's end.
  bool Scanning() const { return ScanRunning; }
  // Takes what the scan found since the last call into the rows; true when the rows or
  // the progress changed.
  bool Poll();
  // Waits for the scan to end, then polls.
  void WaitForScan();
  std::uint64_t ScanDone() const { return Done.load(); }
  std::uint64_t ScanTotal() const { return Total.load(); }
  // Why the last scan ended early on its own (out of memory), or empty.
  const std::string& ScanError() const { return ScanFailure; }

  // The table: rows in the order shown.
  std::size_t RowCount() const { return Rows.size(); }
  const TRow& Row(std::size_t shown) const { return Rows[Order[shown]]; }
  std::string Cell(std::size_t shown, TColumn column) const;
  // "identical", "overlapping", "edited", "short", or the score of a block that is not
  // identical.
  static std::string StateText(const TRow& row);
  void SortBy(TColumn column, bool descending);
  TColumn SortColumn() const { return SortedBy; }
  bool SortDescending() const { return Descending; }
  // The shown row whose block (its packed bytes) holds address, or the row that starts at
  // start.
  std::optional<std::size_t> RowAt(std::uint64_t address) const;
  std::optional<std::size_t> RowOfStart(std::uint64_t start) const;
  // The plain bytes of a shown row's block, decoded from the working copy.
  TByteArray PlainOf(std::size_t shown) const;
  // What `ruvo info` says of the block: sizes, crc32, the fill after it and, with
  // pointers, the places that point at its start plus base (a look through the whole
  // image, so a window asks for them only when they are wanted on a large one).
  std::string Details(std::size_t shown, std::uint64_t base, bool pointers = true) const;

  // How plain bytes would fit the room of a shown row (nothing changes).
  TGauge Gauge(std::size_t shown, std::span<const std::uint8_t> plain) const;
  // Puts plain bytes into the row's room as one step; the block is decoded again from the
  // working copy and proven before the step counts. False sets error (a replace that does
  // not fit marks the row short and changes nothing else).
  bool Replace(std::size_t shown, std::span<const std::uint8_t> plain, std::string& error);
  bool CanUndo() const { return !ScanRunning && Position > 0; }
  bool CanRedo() const { return !ScanRunning && Position < Steps.size(); }
  bool Undo();
  bool Redo();
  // The start address of the block the next undo (or redo) changes.
  std::optional<std::uint64_t> UndoStart() const;
  std::optional<std::uint64_t> RedoStart() const;

  // Writes the shown rows' blocks into dir as `ruvo extract` does (one plain file each and
  // manifest.json), the folder made when missing, nothing overwritten. False sets file to
  // the name that failed and error to why.
  bool Extract(const std::vector<std::size_t>& shown, const std::string& dir, std::string& file,
               std::string& error);

  // Writes the working copy to path (not the image itself; an existing file only with
  // force), reads it back and proves each changed block in it; the image is then path.
  bool SaveAs(const std::string& path, bool force, TReceipt& receipt, std::string& error);
  // Replaces the image's file after keeping the old one under a backup name, as `ruvo
  // insert --in-place` does; backup is that name (empty when nothing had changed).
  bool SaveInPlace(std::string& backup, TReceipt& receipt, std::string& error);
  // Writes an IPS or BPS patch (by the name's ending) from the image as opened to the
  // working copy, then reads it back and applies it to the opened image in memory.
  bool ExportPatch(const std::string& path, bool force, TReceipt& receipt, std::string& error);

private:
  struct TStep {
    std::uint64_t Start = 0;
    TByteArray Before, After; // the room's bytes
    TBlockInfo BeforeBlock, AfterBlock;
  };

  void StopAndJoin();
  void TakeFound(std::vector<TBlockInfo> found);
  void Resort();
  void Refresh(); // fill runs, overlaps and edited marks of every row
  void Apply(const TStep& step, bool forward);
  std::optional<std::size_t> IndexOfStart(std::uint64_t start) const;
  bool WriteFile(const std::string& path, bool force, bool inPlace, std::string& backup,
                 TReceipt& receipt, std::string& error);

  bool Opened = false;
  std::string FilePath;
  TByteArray Opening; // as opened
  TByteArray OnDisk;  // as last read or written
  TByteArray Working;
  std::map<std::uint64_t, std::uint64_t> Rooms; // rooms of rows edited at some time

  std::vector<TRow> Rows;         // by start address
  std::vector<std::size_t> Order; // shown row -> index in Rows
  TColumn SortedBy = TColumn::Start;
  bool Descending = false;

  std::vector<TStep> Steps;
  std::size_t Position = 0;      // steps applied
  std::size_t SavedPosition = 0; // steps applied in the file last read or written

  // The scan's thread and its inbox.
  std::thread Worker;
  std::atomic<bool> StopWanted{false};
  std::atomic<std::uint64_t> Done{0}, Total{0};
  std::mutex Inbox;
  std::vector<TBlockInfo> Found; // under Inbox
  bool Fresh = false;            // under Inbox: Found is new
  bool Ended = false;            // under Inbox
  std::string Failure;           // under Inbox
  bool ScanRunning = false;
  std::string ScanFailure;
};
