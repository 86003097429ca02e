// The block browser's model (see BlockBrowser.h): the working copy, the scan's thread and
// inbox, the rows and their order, the replace steps, and the files written through the
// same calls as `ruvo`.
#include "BlockBrowser.h"

#include "Checksum.h"
#include "Files.h"
#include "Folder.h"
#include "Outputs.h"
#include "Pointers.h"
#include "Report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <new>
#include <stdexcept>

namespace {

// Pads with zeros to eight digits: 0x1F gives "0000001F".
std::string Hex32(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08" PRIX32, value);
  return text;
}

// The word agrees with the number and what ends the text: 1 with "free" gives "1 byte free", 0
// gives "0 bytes free".
std::string ByteCount(std::uint64_t n, const char* what) {
  return GroupedDigits(n) + (n == 1 ? " byte " : " bytes ") + what;
}

// The key a column sorts by: a number, or the state's text.
struct TKey {
  std::uint64_t Number = 0;
  std::string Text;
  // Compares Number first, then Text. A number column leaves Text empty and State leaves Number at
  // 0, so within one column just one of the two fields decides.
  auto operator<=>(const TKey&) const = default;
};

TKey KeyOf(const TRow& row, TColumn column) {
  switch (column) {
  case TColumn::Start:
    return {row.Block.Start, {}};
  case TColumn::End:
    return {row.Block.End, {}};
  case TColumn::Packed:
    return {row.Block.Packed, {}};
  case TColumn::Plain:
    return {row.Block.Plain, {}};
  case TColumn::FillAfter:
    return {row.FillAfter.Length, {}};
  case TColumn::Crc32:
    return {row.Block.Crc32, {}};
  case TColumn::State:
    break;
  }
  // State sorts by its words as text: "edited", "identical", "overlapping", "score ...", "short".
  return {0, TBlockBrowser::StateText(row)};
}

} // namespace

const char* ColumnTitle(TColumn column) {
  // Indexed by the value of TColumn, so the titles must stand in the enum's order, and ColumnCount
  // must grow with it.
  static const char* const Titles[ColumnCount] = {"Start",      "End",   "Packed", "Plain",
                                                  "Fill after", "CRC32", "State"};
  return Titles[static_cast<int>(column)];
}

TBlockBrowser::TBlockBrowser() = default;

TBlockBrowser::~TBlockBrowser() {
  // The scan's thread uses this object's members, and destroying a std::thread that is still
  // joinable ends the program, so the thread is joined before any member goes.
  StopAndJoin();
}

bool TBlockBrowser::Open(const std::string& path, std::string& error) {
  TByteArray bytes;
  switch (ReadWhole(path, bytes, MaxImageSize, error)) {
  case TRead::Ok:
    break;
  case TRead::TooLarge:
    error = "too large (more than " + std::to_string(MaxImageSize) + " bytes)";
    return false;
  case TRead::Failed:
    return false;
  }
  // The file is read in full before this point, so a failed read leaves the old image, its rows
  // and even its running scan as they were. The thread must end before Working is replaced,
  // because it reads those bytes.
  StopAndJoin();
  // Poll is not called for the scan stopped here, so the flag is cleared by hand. What that scan
  // left in the inbox is not taken: Poll returns at once while the flag is false, and StartScan
  // empties the inbox.
  ScanRunning = false;
  ScanFailure.clear();
  Done = 0;
  Total = 0;
  Opened = true;
  FilePath = path;
  // Three copies with different lives: Opening stays until the next Open and is the base of
  // patches, OnDisk follows each successful save, and Working takes the edits.
  Opening = bytes;
  OnDisk = bytes;
  Working = std::move(bytes);
  Rooms.clear();
  Rows.clear();
  Order.clear();
  Steps.clear();
  Position = SavedPosition = 0;
  return true;
}

// The scan -------------------------------------------------------------------------------

void TBlockBrowser::StopAndJoin() {
  StopWanted = true;
  if (Worker.joinable()) Worker.join();
  // Cleared only after the join: earlier, the old thread could miss the request, and left set it
  // would stop the next scan.
  StopWanted = false;
}

void TBlockBrowser::StartScan() {
  StopAndJoin();
  {
    // No scan thread exists here, since StopAndJoin has just ended the last one. Emptying the
    // inbox keeps the old scan's list and end mark from being taken as news of the new scan.
    std::lock_guard<std::mutex> lock(Inbox);
    Found.clear();
    Fresh = Ended = false;
    Failure.clear();
  }
  Rows.clear();
  Order.clear();
  ScanFailure.clear();
  ScanRunning = true;
  TScanOptions options = ScanSettings;
  options.All = false;
  options.Threads = 0;
  const std::uint64_t to = std::min<std::uint64_t>(options.To, Working.size());
  Done = 0;
  // Both ends are held within the image, so the subtraction cannot wrap. With 1000 bytes, From 200
  // and To 5000 the total is 800; with From 2000 it is 0.
  Total = to - std::min(options.From, to);
  options.Progress = [this](std::uint64_t done, std::uint64_t total) {
    Done = done;
    Total = total;
  };
  TScanSteps steps;
  steps.Window = ScanWindow;
  steps.Stop = &StopWanted;
  steps.Found = [this](const std::vector<TBlockInfo>& found, std::uint64_t done, std::uint64_t) {
    std::lock_guard<std::mutex> lock(Inbox);
    // Each hand-over replaces the one before, as it carries the whole list so far. A Poll that
    // comes late therefore loses nothing by seeing only the newest.
    Found = found;
    Fresh = true;
    Done = done;
  };
  // The options and steps are copied into the thread because the locals here end with StartScan.
  // The thread shares only Working, the atomics and the inbox; Rows and Order belong to the
  // caller's side and are filled through Poll.
  Worker = std::thread([this, options, steps] {
    std::string failure;
    // An exception that leaves a thread's function ends the program, so failures are turned into
    // text and handed over through the inbox.
    try {
      ScanImageInSteps(Working, options, steps);
    } catch (const std::bad_alloc&) {
      failure = "out of memory";
    } catch (const std::exception& e) {
      failure = e.what();
    }
    std::lock_guard<std::mutex> lock(Inbox);
    Failure = failure;
    // Set together with Failure under the lock, so a Poll that sees the end also sees its reason.
    Ended = true;
  });
}

void TBlockBrowser::StopScan() {
  // Does not wait. Scanning stays true, and Replace, Undo and Redo keep refusing, until a Poll has
  // taken the end of the scan.
  StopWanted = true;
}

bool TBlockBrowser::Poll() {
  if (!ScanRunning) return false;
  std::vector<TBlockInfo> found;
  bool fresh = false, ended = false;
  {
    std::lock_guard<std::mutex> lock(Inbox);
    // Swapping the list out keeps the lock short: the rows are built after it is released, so the
    // scan's thread is not held up by TakeFound.
    if (Fresh) found.swap(Found);
    fresh = Fresh;
    ended = Ended;
    Fresh = false;
    if (ended) ScanFailure = Failure;
  }
  // The list and the end mark were read under one lock, and the list is taken first, so the last
  // hand-over reaches the rows before the scan counts as over.
  if (fresh) TakeFound(std::move(found));
  if (ended) {
    if (Worker.joinable()) Worker.join();
    // A stop asked for when the scan was already ending would otherwise stay set.
    StopWanted = false;
    ScanRunning = false;
  }
  return true;
}

void TBlockBrowser::WaitForScan() {
  if (Worker.joinable()) Worker.join();
  // The thread has ended, so its end mark is already in the inbox and this one Poll finishes the
  // scan.
  Poll();
}

void TBlockBrowser::TakeFound(std::vector<TBlockInfo> found) {
  // The list is complete so far, so the rows are built anew and not added to. Indexes and
  // references into Rows from before a Poll do not hold after it.
  Rows.clear();
  for (TBlockInfo& b : found) {
    TRow row;
    const auto room = Rooms.find(b.Start);
    // A replaced block keeps its first room. If a block of 100 packed bytes was replaced by one of
    // 80, a new scan reports 80, but Rooms still gives 100.
    row.Room = room != Rooms.end() ? room->second : b.Packed;
    row.Block = std::move(b);
    Rows.push_back(std::move(row));
  }
  // A block changed by a replace that the scan no longer lists (a smallest block is not
  // the exact encoder's) stays a row while its change is applied.
  for (std::size_t i = 0; i < Position; ++i) {
    const TStep& step = Steps[i];
    // Inserting at the lower bound keeps Rows in start order, which IndexOfStart and the overlap
    // check in Refresh depend on.
    const auto at = std::lower_bound(
        Rows.begin(), Rows.end(), step.Start,
        [](const TRow& row, std::uint64_t start) { return row.Block.Start < start; });
    if (at != Rows.end() && at->Block.Start == step.Start) continue;
    TRow row;
    row.Block = step.AfterBlock;
    row.Room = Rooms[step.Start];
    Rows.insert(at, std::move(row));
  }
  Refresh();
  Resort();
}

// Works from Working, Rows and the first Position steps, so call it after all three are up to
// date. It leaves Order alone; a Resort must follow, since the fill and state columns may have
// changed.
void TBlockBrowser::Refresh() {
  std::map<std::uint64_t, std::size_t> edits; // start -> steps applied there
  for (std::size_t i = 0; i < Position; ++i)
    ++edits[Steps[i].Start];
  std::uint64_t reach = 0; // the furthest end of the blocks before
  for (std::size_t i = 0; i < Rows.size(); ++i) {
    TRow& row = Rows[i];
    row.FillAfter = FillRunAt(Working, row.Block.Start + row.Block.Packed);
    row.Edited = edits.count(row.Block.Start) != 0;
    const std::uint64_t end = row.Block.Start + row.Block.Packed;
    // Testing against the furthest end catches a long block behind a short one. With blocks at 0
    // to 100, 20 to 30 and 50 to 60, the third overlaps the first although the second ended at 30.
    // Blocks that only touch do not overlap, and the loop back marks the earlier partners too.
    row.Overlapping = i > 0 && row.Block.Start < reach;
    if (row.Overlapping)
      for (std::size_t j = i; j-- > 0;)
        if (Rows[j].Block.Start + Rows[j].Block.Packed > row.Block.Start)
          Rows[j].Overlapping = true;
    reach = std::max(reach, end);
  }
}

// The table ------------------------------------------------------------------------------

std::string TBlockBrowser::StateText(const TRow& row) {
  if (!row.Shortfall.empty()) return "short";
  if (row.Edited) return "edited";
  if (row.Overlapping) return "overlapping";
  if (row.Block.Identical) return "identical";
  return "score " + std::to_string(row.Block.Score);
}

std::string TBlockBrowser::Cell(std::size_t shown, TColumn column) const {
  const TRow& row = Row(shown);
  switch (column) {
  case TColumn::Start:
    return Hex8(row.Block.Start);
  case TColumn::End:
    return Hex8(row.Block.End);
  case TColumn::Packed:
    return GroupedDigits(row.Block.Packed);
  case TColumn::Plain:
    return GroupedDigits(row.Block.Plain);
  case TColumn::FillAfter: {
    if (row.FillAfter.Length == 0) return "-";
    char byte[8];
    std::snprintf(byte, sizeof byte, "$%02X", row.FillAfter.Byte);
    return GroupedDigits(row.FillAfter.Length) + " of " + byte;
  }
  case TColumn::Crc32:
    return Hex32(row.Block.Crc32);
  case TColumn::State:
    break;
  }
  return StateText(row);
}

void TBlockBrowser::SortBy(TColumn column, bool descending) {
  SortedBy = column;
  Descending = descending;
  Resort();
}

void TBlockBrowser::Resort() {
  // Row reads through Order, so each change to the number of rows needs this before a row is
  // looked up by its shown position.
  Order.resize(Rows.size());
  for (std::size_t i = 0; i < Order.size(); ++i)
    Order[i] = i;
  // Ties keep the start address order, whichever way the column goes.
  std::stable_sort(Order.begin(), Order.end(), [this](std::size_t a, std::size_t b) {
    const TKey ka = KeyOf(Rows[a], SortedBy), kb = KeyOf(Rows[b], SortedBy);
    // A descending sort swaps the operands instead of negating the result, so equal keys still
    // compare as equal, as std::stable_sort requires.
    return Descending ? kb < ka : ka < kb;
  });
}

std::optional<std::size_t> TBlockBrowser::IndexOfStart(std::uint64_t start) const {
  const auto at =
      std::lower_bound(Rows.begin(), Rows.end(), start,
                       [](const TRow& row, std::uint64_t s) { return row.Block.Start < s; });
  if (at == Rows.end() || at->Block.Start != start) return std::nullopt;
  // This is an index into Rows, not a shown position; RowOfStart turns it into one.
  return static_cast<std::size_t>(at - Rows.begin());
}

std::optional<std::size_t> TBlockBrowser::RowOfStart(std::uint64_t start) const {
  const auto index = IndexOfStart(start);
  if (!index) return std::nullopt;
  // Order holds each index of Rows once, so the search finds it.
  return static_cast<std::size_t>(std::find(Order.begin(), Order.end(), *index) - Order.begin());
}

std::optional<std::size_t> TBlockBrowser::RowAt(std::uint64_t address) const {
  for (std::size_t shown = 0; shown < Order.size(); ++shown) {
    const TBlockInfo& b = Rows[Order[shown]].Block;
    // Subtracting after the first test avoids an overflow in Start + Packed. A block at $100 with
    // 16 packed bytes holds $10F but not $110. Where blocks overlap, the row shown first wins, so
    // the answer can change with the sort.
    if (address >= b.Start && address - b.Start < b.Packed) return shown;
  }
  return std::nullopt;
}

TByteArray TBlockBrowser::PlainOf(std::size_t shown) const {
  const TRow& row = Row(shown);
  // The limit is kept at 1 or more, even for a block with no plain bytes.
  return ReadBlockAt(Working, row.Block.Start, std::max<std::uint64_t>(row.Block.Plain, 1)).Plain;
}

std::string TBlockBrowser::Details(std::size_t shown, std::uint64_t base, bool pointers) const {
  const TRow& row = Row(shown);
  const TBlockInfo& b = row.Block;
  std::string text = "start " + Hex8(b.Start) + "  end " + Hex8(b.End) + "\n";
  text += "packed " + GroupedDigits(b.Packed) + "  plain " + GroupedDigits(b.Plain) + "  room " +
          GroupedDigits(row.Room) + "\n";
  text += "crc32 " + Hex32(b.Crc32) + "  " + StateText(row) + "\n";
  if (!b.Identical && !b.Reason.empty()) text += "not identical: " + b.Reason + "\n";
  if (!row.Shortfall.empty()) text += "last replace: " + row.Shortfall + "\n";
  char byte[8];
  std::snprintf(byte, sizeof byte, "$%02X", row.FillAfter.Byte);
  if (row.FillAfter.Length == 0)
    text += "after: the end of the file\n";
  else
    text += "after: " + ByteCount(row.FillAfter.Length, "of ") + byte + "\n";
  const std::uint64_t pointer = b.Start + base;
  if (!pointers) return text + "pointers to " + Hex8(pointer) + ": not looked for\n";
  // The unsigned sum wraps when it passes 64 bits and is then smaller than base; no search is made
  // for such an address.
  const std::vector<TPointerPlace> places = pointer < base
                                                ? std::vector<TPointerPlace>{}
                                                : WidestPointers(FindPointers(Working, pointer));
  text += "pointers to " + Hex8(pointer) + ":";
  if (places.empty()) text += " none";
  for (std::size_t i = 0; i < places.size(); ++i)
    text += (i == 0 ? " " : ", ") + Hex8(places[i].Offset) + " " +
            std::string(PointerFormatName(places[i].Format));
  return text + "\n";
}

// Replace, undo, redo ------------------------------------------------------------------------

TGauge TBlockBrowser::Gauge(std::size_t shown, std::span<const std::uint8_t> plain) const {
  TGauge g;
  g.Room = Row(shown).Room;
  // A trial on the side: Working and the row stay as they are. For a room of 100, a block of 90
  // reads "10 bytes free", one of 100 "fits" and one of 103 "3 bytes short".
  const TFitResult fit = FitBlock(plain, g.Room);
  g.Fits = fit.Fits;
  g.Size = fit.Block.size();
  g.Mode = fit.Mode;
  if (!g.Fits)
    g.Text = ByteCount(g.Size - g.Room, "short");
  else if (g.Size == g.Room)
    g.Text = "fits";
  else
    g.Text = ByteCount(g.Room - g.Size, "free");
  return g;
}

bool TBlockBrowser::Replace(std::size_t shown, std::span<const std::uint8_t> plain,
                            std::string& error) {
  if (ScanRunning) {
    error = "the scan is still running: stop it or let it end first";
    return false;
  }
  // Kept as an index into Rows because shown positions move: the Resort on both the short and the
  // successful path may put this row elsewhere in the table.
  const std::size_t index = Order[shown];
  TRow& row = Rows[index];
  TInsertOptions options;
  options.Start = row.Block.Start;
  options.Room = row.Room;
  options.MaxPlain = ScanSettings.MaxPlain;
  // The result is a separate image. Working changes only in Apply below, so each error return
  // before it leaves the bytes and the undo list untouched.
  TInsertResult r = InsertBlock(Working, plain, options);
  if (!r.Error.empty()) {
    if (r.NoFit) {
      row.Shortfall = r.Error;
      Resort();
    }
    error = r.Error;
    return false;
  }
  // Proven again from the new bytes: it decodes to the plain bytes given.
  const TBlockAt at = ReadBlockAt(r.Image, row.Block.Start, std::max<std::size_t>(plain.size(), 1));
  if (at.Error != TDecodeError::None || at.Plain.size() != plain.size() ||
      at.Info.Crc32 != Crc32(plain)) {
    error = "the new block does not read back as the plain data; please report this";
    return false;
  }
  TStep step;
  step.Start = row.Block.Start;
  const auto from = static_cast<std::ptrdiff_t>(step.Start);
  const auto to = from + static_cast<std::ptrdiff_t>(row.Room);
  // The whole room is kept, not just the packed bytes, so undo also restores what lay behind a
  // shorter block.
  step.Before.assign(Working.begin() + from, Working.begin() + to);
  step.After.assign(r.Image.begin() + from, r.Image.begin() + to);
  step.BeforeBlock = row.Block;
  step.AfterBlock = at.Info;
  Rooms[step.Start] = row.Room;
  // Drops the undone steps; after a new replace there is nothing to redo.
  Steps.resize(Position);
  // Saved after 3 steps, then undone to 1: a new replace cuts off steps 2 and 3, and two more
  // replaces would bring Position back to 3 with other bytes. SIZE_MAX keeps Modified true until
  // the next save. A saved position at or below Position can still be reached by undo.
  if (SavedPosition > Position) SavedPosition = SIZE_MAX; // that state is gone
  Steps.push_back(std::move(step));
  Apply(Steps.back(), true);
  ++Position;
  Refresh();
  Resort();
  return true;
}

void TBlockBrowser::Apply(const TStep& step, bool forward) {
  const TByteArray& bytes = forward ? step.After : step.Before;
  // Overwrites the room in place, so the image keeps its size. Steps must be applied in list order
  // and taken back in reverse, as each Before holds the bytes left by the steps before it.
  std::copy(bytes.begin(), bytes.end(), Working.begin() + static_cast<std::ptrdiff_t>(step.Start));
  const auto index = IndexOfStart(step.Start);
  if (!index) return;
  Rows[*index].Block = forward ? step.AfterBlock : step.BeforeBlock;
  Rows[*index].Shortfall.clear();
}

bool TBlockBrowser::Undo() {
  if (!CanUndo()) return false;
  // Position counts applied steps, so the last one sits at Position - 1. It is lowered before
  // Refresh, which marks rows as edited from the steps below Position.
  --Position;
  Apply(Steps[Position], false);
  Refresh();
  Resort();
  return true;
}

bool TBlockBrowser::Redo() {
  if (!CanRedo()) return false;
  // The step at Position is the first one not applied; Position moves past it before Refresh
  // counts.
  Apply(Steps[Position], true);
  ++Position;
  Refresh();
  Resort();
  return true;
}

std::optional<std::uint64_t> TBlockBrowser::UndoStart() const {
  if (Position == 0) return std::nullopt;
  return Steps[Position - 1].Start;
}

std::optional<std::uint64_t> TBlockBrowser::RedoStart() const {
  if (Position >= Steps.size()) return std::nullopt;
  return Steps[Position].Start;
}

// Files ------------------------------------------------------------------------------------

bool TBlockBrowser::Extract(const std::vector<std::size_t>& shown, const std::string& dir,
                            std::string& file, std::string& error) {
  std::vector<const TRow*> rows;
  for (const std::size_t s : shown)
    rows.push_back(&Row(s));
  // Sorting by start puts a row chosen twice side by side, so unique can drop the repeat. The
  // pointers hold because nothing here changes Rows.
  std::sort(rows.begin(), rows.end(),
            [](const TRow* a, const TRow* b) { return a->Block.Start < b->Block.Start; });
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  TManifest manifest;
  manifest.Image.Path = PathFromFolder(dir, FilePath); // as `ruvo extract` records it
  manifest.PathFromFolder = true;
  // Size and checksum describe the working copy, which may hold edits that are not in the file at
  // FilePath.
  manifest.Image.Size = Working.size();
  manifest.Image.Crc32 = Crc32(Working);
  for (const TRow* row : rows) {
    // A room that outgrew the block (it was replaced by a shorter one) goes along, so a
    // build from the folder may use all of it.
    manifest.Blocks.push_back({row->Block, BlockFileName(row->Block.Start), row->Room});
  }
  return WriteExtraction(dir, FilePath, manifest, Working, ScanSettings.MaxPlain, false, file,
                         error);
}

bool TBlockBrowser::WriteFile(const std::string& path, bool force, bool inPlace,
                              std::string& backup, TReceipt& receipt, std::string& error) {
  receipt = {};
  // Each block changed since the image was opened, as it is now.
  std::vector<TBlockInfo> changed;
  for (const TRow& row : Rows)
    if (row.Edited) changed.push_back(row.Block);
  TWriteJob job;
  job.Image = FilePath;
  job.Old = &OnDisk;
  job.New = &Working;
  // Holds changed and receipt by reference, so the job must not outlive this call. It adds a line
  // per block to the receipt.
  job.ReadsBack = [&](std::span<const std::uint8_t> written) {
    for (const TBlockInfo& b : changed) {
      const TBlockAt at = ReadBlockAt(written, b.Start, std::max<std::uint64_t>(b.Plain, 1));
      // Matching plain bytes are not enough: the packed length must agree too. A decode error
      // makes the line fail whatever checksum was found.
      TReceipt::TLine line{b.Start, b.Crc32, at.Info.Crc32,
                           at.Error == TDecodeError::None && at.Info.Crc32 == b.Crc32 &&
                               at.Info.Packed == b.Packed};
      receipt.Lines.push_back(line);
      receipt.Text +=
          "block " + Hex8(b.Start) + ": crc32 " + Hex32(line.Wanted) +
          (line.Ok ? ", decoded again from the file: the same\n"
                   : ", decoded again from the file: " +
                         (at.Error == TDecodeError::None ? "crc32 " + Hex32(line.Found)
                                                         : std::string(DecodeErrorText(at.Error))) +
                         "\n");
    }
    // With no changed blocks the list is empty and the answer is true.
    return std::all_of(receipt.Lines.begin(), receipt.Lines.end(),
                       [](const TReceipt::TLine& l) { return l.Ok; });
  };
  bool written = false;
  if (inPlace) {
    // The backup comes first, so if it fails the method returns before the image's file is
    // replaced.
    if (!WriteBackup(job, backup, error)) {
      error = backup + ": " + error;
      return false;
    }
    if (!WriteAndReadBack(job, FilePath, true, written, error)) {
      error = FilePath + ": " + error + "; the old image is kept as " + backup;
      return false;
    }
  } else if (!WriteAndReadBack(job, path, force, written, error)) {
    if (written) RemoveFile(path); // a file that does not read back is no output
    error = path + ": " + error;
    return false;
  }
  receipt.Ok = true;
  receipt.Text = path + ": " + GroupedDigits(Working.size()) + " bytes written and read back; " +
                 std::to_string(changed.size()) +
                 (changed.size() == 1 ? " changed block" : " changed blocks") + " proven\n" +
                 receipt.Text;
  // Reached only after a good read back, so a failed save leaves Modified and Path as they were.
  // Steps and Opening are kept: undo still works after a save, and patches still start from the
  // image as opened.
  OnDisk = Working;
  SavedPosition = Position;
  FilePath = path;
  return true;
}

bool TBlockBrowser::SaveAs(const std::string& path, bool force, TReceipt& receipt,
                           std::string& error) {
  // Checked before force is looked at, so force does not let this call replace the image without a
  // backup.
  if (SameFile(path, FilePath)) {
    error = path + ": is the image itself (save it in place instead)";
    return false;
  }
  if (!force && OutputExists(path)) {
    error = path + ": already exists";
    return false;
  }
  std::string backup;
  return WriteFile(path, force, false, backup, receipt, error);
}

bool TBlockBrowser::SaveInPlace(std::string& backup, TReceipt& receipt, std::string& error) {
  backup.clear();
  // Compares bytes, not step counts: edits that end in the same bytes need no write. Setting
  // SavedPosition then clears Modified, even when it was SIZE_MAX.
  if (Working == OnDisk) {
    receipt = {};
    receipt.Ok = true;
    receipt.Text = FilePath + ": the image is unchanged: no backup made, nothing replaced\n";
    SavedPosition = Position;
    return true;
  }
  return WriteFile(FilePath, true, true, backup, receipt, error);
}

bool TBlockBrowser::ExportPatch(const std::string& path, bool force, TReceipt& receipt,
                                std::string& error) {
  receipt = {};
  // The name decides the kind, so a name that gives none fails before any file is written.
  const TPatchKindResult named = PatchKindFromName(path);
  if (!named.Ok()) {
    error = path + ": " + named.Error;
    return false;
  }
  if (SameFile(path, FilePath)) {
    error = path + ": is the image itself; give the patch another name";
    return false;
  }
  // Made from Opening, not OnDisk, so edits already saved are still in the patch.
  const TPatchResult made = MakePatch(named.Kind, Opening, Working);
  if (!made.Ok()) {
    error = path + ": " + made.Error;
    return false;
  }
  if (!WriteWhole(path, made.Bytes.data(), made.Bytes.size(), force, error)) {
    error = path + ": " + error;
    return false;
  }
  TByteArray back;
  if (ReadWhole(path, back, MaxImageSize, error) != TRead::Ok) {
    error = path + ": cannot read the patch back: " + error;
    return false;
  }
  // Applies the bytes read back from disk, not those in memory, so a damaged write shows up here
  // as well as a wrong patch.
  const TPatchResult applied = ApplyPatch(named.Kind, Opening, back);
  receipt.Ok = applied.Ok() && applied.Bytes == Working;
  receipt.Text = path + ": " + std::string(PatchKindName(named.Kind)) + " patch of " +
                 GroupedDigits(back.size()) + " bytes; applied to the image as opened: " +
                 (receipt.Ok     ? "gives the image as edited\n"
                  : applied.Ok() ? "gives another image\n"
                                 : applied.Error + "\n");
  if (!receipt.Ok) error = receipt.Text;
  return receipt.Ok;
}
