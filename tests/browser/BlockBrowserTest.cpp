// The block browser's model without a window, on images the tests build: blocks placed at
// known addresses in host bytes, with a fill run and a pointer. The scan's rows, the table,
// the fit gauge, replace with undo and redo, the extraction compared with the files `ruvo
// extract` writes, saves with their backups and receipts, and patches.
#include "BlockBrowser.h"

#include "Checksum.h"
#include "Inputs.h"
#include "PatchAppliers.h"
#include "Preview.h"
#include "ToolFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The blocks the fixture image holds, in start address order.
struct TPlaced {
  std::uint64_t Start;
  TByteArray Plain;
  std::uint64_t Packed = 0;
};

class BlockBrowser : public Tool {
protected:
  std::vector<TPlaced> Placed;
  TByteArray ImageBytes;
  std::string ImagePath;
  TBlockBrowser Model;

  void SetUp() override {
    Tool::SetUp();
    ImageBytes = Inputs::Random(200000, 7);
    Placed = {{0x1000, Inputs::Text(5000, 1)},
              {0x8001, Inputs::Runs(8000, 2)}, // an odd address; a fill run behind it
              {0x20000, Inputs::Alphabet(3000, 4, 3)},
              {0x28000, Inputs::Text(20000, 4)}};
    for (TPlaced& p : Placed) {
      const TByteArray block = CompressExactBlock(p.Plain);
      p.Packed = block.size();
      std::copy(block.begin(), block.end(),
                ImageBytes.begin() + static_cast<std::ptrdiff_t>(p.Start));
    }
    std::fill_n(ImageBytes.begin() +
                    static_cast<std::ptrdiff_t>(Placed[1].Start + Placed[1].Packed),
                300, 0xFF);
    // A 32-bit little-endian pointer to the first block, base 0x8000.
    const std::uint32_t pointer = 0x1000 + 0x8000;
    for (int i = 0; i < 4; ++i)
      ImageBytes[16 + i] = static_cast<std::uint8_t>(pointer >> (8 * i));
    ImagePath = P("image.bin");
    Write(ImagePath, ImageBytes);
    std::string error;
    ASSERT_TRUE(Model.Open(ImagePath, error)) << error;
  }

  void Scan() {
    Model.StartScan();
    Model.WaitForScan();
    ASSERT_FALSE(Model.Scanning());
    ASSERT_EQ(Model.RowCount(), Placed.size());
  }

  std::size_t RowOf(std::uint64_t start) {
    const auto row = Model.RowOfStart(start);
    EXPECT_TRUE(row.has_value()) << start;
    return row.value_or(0);
  }

  TByteArray Image() const { return TByteArray(Model.Image().begin(), Model.Image().end()); }
};

TEST_F(BlockBrowser, ScanListsThePlacedBlocksAndStops) {
  Scan();
  for (std::size_t i = 0; i < Placed.size(); ++i) {
    const TRow& row = Model.Row(i);
    EXPECT_EQ(row.Block.Start, Placed[i].Start);
    EXPECT_EQ(row.Block.Packed, Placed[i].Packed);
    EXPECT_EQ(row.Block.Plain, Placed[i].Plain.size());
    EXPECT_EQ(row.Block.Crc32, Crc32(Placed[i].Plain));
    EXPECT_EQ(row.Room, Placed[i].Packed);
    EXPECT_EQ(TBlockBrowser::StateText(row), "identical");
    EXPECT_EQ(Model.PlainOf(i), Placed[i].Plain);
  }
  EXPECT_EQ(Model.ScanDone(), ImageBytes.size());
  EXPECT_EQ(Model.ScanTotal(), ImageBytes.size());
  EXPECT_FALSE(Model.Modified());

  // A range and a least plain size: only the blocks that start inside, big enough.
  Model.ScanSettings.From = 0x1001;
  Model.ScanSettings.To = 0x28000;
  Model.ScanSettings.MinPlain = 4000;
  Model.StartScan();
  Model.WaitForScan();
  ASSERT_EQ(Model.RowCount(), 1u);
  EXPECT_EQ(Model.Row(0).Block.Start, 0x8001u);

  // Stopped at once: what was found before the stop stays, a prefix of the whole list.
  Model.ScanSettings = TScanOptions{};
  Model.ScanWindow = 0x4000;
  Model.StartScan();
  Model.StopScan();
  Model.WaitForScan();
  EXPECT_LT(Model.ScanDone(), ImageBytes.size());
  ASSERT_LT(Model.RowCount(), Placed.size());
  for (std::size_t i = 0; i < Model.RowCount(); ++i)
    EXPECT_EQ(Model.Row(i).Block.Start, Placed[i].Start);
}

TEST_F(BlockBrowser, TableCellsSortAndFindRows) {
  Scan();
  const std::size_t second = RowOf(0x8001);
  EXPECT_EQ(Model.Cell(second, TColumn::Start), "$00008001");
  EXPECT_EQ(Model.Cell(second, TColumn::Plain), "8,000");
  EXPECT_EQ(Model.Cell(second, TColumn::FillAfter), "300 of $FF");
  EXPECT_EQ(Model.Cell(second, TColumn::State), "identical");
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08X", Crc32(Placed[1].Plain));
  EXPECT_EQ(Model.Cell(second, TColumn::Crc32), crc);

  // Every column sorts both ways; the rows stay the same set.
  for (int c = 0; c < ColumnCount; ++c) {
    for (const bool descending : {false, true}) {
      const TColumn column = static_cast<TColumn>(c);
      SCOPED_TRACE(std::string(ColumnTitle(column)) + (descending ? " descending" : ""));
      Model.SortBy(column, descending);
      for (std::size_t i = 1; i < Model.RowCount(); ++i) {
        const TRow &a = Model.Row(i - 1), &b = Model.Row(i);
        auto key = [&](const TRow& r) -> std::uint64_t {
          switch (column) {
          case TColumn::Start:
            return r.Block.Start;
          case TColumn::End:
            return r.Block.End;
          case TColumn::Packed:
            return r.Block.Packed;
          case TColumn::Plain:
            return r.Block.Plain;
          case TColumn::FillAfter:
            return r.FillAfter.Length;
          case TColumn::Crc32:
            return r.Block.Crc32;
          case TColumn::State:
            return 0;
          }
          return 0;
        };
        EXPECT_TRUE(descending ? key(a) >= key(b) : key(a) <= key(b));
        EXPECT_TRUE(key(a) != key(b) || a.Block.Start < b.Block.Start); // ties by address
      }
    }
  }
  Model.SortBy(TColumn::Plain, true);
  EXPECT_EQ(Model.Row(0).Block.Start, 0x28000u);
  EXPECT_EQ(Model.RowOfStart(0x28000), 0u);
  // The map's click: the row whose packed bytes hold the address.
  EXPECT_EQ(Model.RowAt(0x8001 + Placed[1].Packed - 1), Model.RowOfStart(0x8001));
  EXPECT_FALSE(Model.RowAt(0x8001 + Placed[1].Packed).has_value());
  EXPECT_FALSE(Model.RowAt(0).has_value());

  // Details as `ruvo info` gives them, with the pointer at 16 found through the base.
  const std::string details = Model.Details(*Model.RowOfStart(0x1000), 0x8000);
  EXPECT_NE(details.find("pointers to $00009000: $00000010 le32"), std::string::npos) << details;
  EXPECT_NE(Model.Details(second, 0).find("after: 300 bytes of $FF"), std::string::npos);
}

// The map: one column a thousand bytes; blocks, the selection and the fill run behind the
// second block, edits.
TEST_F(BlockBrowser, MapShowsBlocksFillSelectionAndEdits) {
  Scan();
  auto strip = MapStrip(Model, {0x8001}, 200);
  ASSERT_EQ(strip.size(), 200u);
  EXPECT_EQ(strip[0], TMapMark::None);
  EXPECT_EQ(strip[0x1000 / 1000], TMapMark::Block);
  EXPECT_EQ(strip[0x8001 / 1000], TMapMark::Selected);
  const std::uint64_t fill = 0x8001 + Placed[1].Packed + 150;
  EXPECT_EQ(strip[fill / 1000], TMapMark::Fill);
  EXPECT_EQ(strip[0x28000 / 1000 + 5], TMapMark::Block);
  std::string error;
  ASSERT_TRUE(Model.Replace(RowOf(0x28000), Inputs::Text(100, 3), error)) << error;
  strip = MapStrip(Model, {}, 200);
  EXPECT_EQ(strip[0x28000 / 1000], TMapMark::Edited);
  EXPECT_EQ(strip[0x8001 / 1000], TMapMark::Block);
  // A click on a column finds the block there.
  ASSERT_GT(Placed[0].Packed, 1000u);
  EXPECT_EQ(Model.RowAt(MapAddress(ImageBytes.size(), 5, 200)), Model.RowOfStart(0x1000));
}

TEST_F(BlockBrowser, GaugeSaysFitsFreeOrShort) {
  Scan();
  const std::size_t row = RowOf(0x1000);
  const std::uint64_t room = Placed[0].Packed;
  const TByteArray shorter = Inputs::Text(4000, 1);
  const std::uint64_t shorterSize = CompressExactBlock(shorter).size();
  ASSERT_LT(shorterSize, room);
  struct TCase {
    const char* Name;
    TByteArray Plain;
    bool Fits;
    std::string Text;
  } cases[] = {
      {"the same bytes", Placed[0].Plain, true, "fits"},
      {"fewer bytes", shorter, true, GroupedDigits(room - shorterSize) + " bytes free"},
      {"random bytes", Inputs::Random(6000, 9), false, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TGauge g = Model.Gauge(row, c.Plain);
    EXPECT_EQ(g.Fits, c.Fits);
    EXPECT_EQ(g.Room, room);
    EXPECT_EQ(g.Text, c.Fits ? c.Text : GroupedDigits(g.Size - room) + " bytes short");
  }
  EXPECT_EQ(Image(), ImageBytes); // the gauge changes nothing
}

TEST_F(BlockBrowser, ReplaceUndoRedoKeepTheRoom) {
  Scan();
  std::size_t row = RowOf(0x1000);
  const std::uint64_t room = Placed[0].Packed;
  const TByteArray shorter = Inputs::Text(3000, 5);
  std::string error;
  ASSERT_TRUE(Model.Replace(row, shorter, error)) << error;
  row = RowOf(0x1000);
  EXPECT_TRUE(Model.Modified());
  EXPECT_EQ(Model.Cell(row, TColumn::State), "edited");
  EXPECT_EQ(Model.Row(row).Room, room);
  EXPECT_EQ(Model.Row(row).Block.Plain, shorter.size());
  EXPECT_EQ(Model.Row(row).Block.Crc32, Crc32(shorter));
  EXPECT_EQ(Model.PlainOf(row), shorter);
  // Only the room changed.
  const TByteArray afterFirst = Image();
  for (std::size_t i = 0; i < afterFirst.size(); ++i)
    ASSERT_TRUE((i >= 0x1000 && i < 0x1000 + room) || afterFirst[i] == ImageBytes[i]) << i;

  // The room stays the old block's: data longer than the new block but fitting the room.
  const TByteArray longer(Placed[0].Plain.begin(), Placed[0].Plain.end() - 100);
  ASSERT_LE(CompressExactBlock(longer).size(), room);
  ASSERT_TRUE(Model.Replace(row, longer, error)) << error;
  EXPECT_EQ(Model.PlainOf(RowOf(0x1000)), longer);

  // What does not fit changes nothing and marks the row short.
  const TByteArray afterSecond = Image();
  EXPECT_FALSE(Model.Replace(RowOf(0x1000), Inputs::Random(6000, 8), error));
  EXPECT_NE(error.find("short"), std::string::npos) << error;
  EXPECT_EQ(Model.Cell(RowOf(0x1000), TColumn::State), "short");
  EXPECT_EQ(Image(), afterSecond);

  // Two steps back, one forward; a new replace drops the step that could be redone.
  ASSERT_TRUE(Model.CanUndo());
  EXPECT_EQ(Model.UndoStart(), 0x1000u);
  ASSERT_TRUE(Model.Undo());
  EXPECT_EQ(Image(), afterFirst);
  ASSERT_TRUE(Model.Undo());
  EXPECT_EQ(Image(), ImageBytes);
  EXPECT_FALSE(Model.CanUndo());
  EXPECT_FALSE(Model.Modified());
  EXPECT_EQ(Model.Cell(RowOf(0x1000), TColumn::State), "identical");
  EXPECT_EQ(Model.Row(RowOf(0x1000)).Block.Crc32, Crc32(Placed[0].Plain));
  ASSERT_TRUE(Model.Redo());
  EXPECT_EQ(Image(), afterFirst);
  EXPECT_TRUE(Model.CanRedo());
  ASSERT_TRUE(Model.Replace(RowOf(0x20000), Inputs::Alphabet(2000, 4, 3), error)) << error;
  EXPECT_FALSE(Model.CanRedo());

  // A rescan keeps the edited rows, even one the exact encoder would not have written.
  Model.StartScan();
  EXPECT_FALSE(Model.Replace(0, shorter, error)); // not while the scan runs
  EXPECT_FALSE(Model.CanUndo());
  Model.WaitForScan();
  ASSERT_EQ(Model.RowCount(), Placed.size());
  EXPECT_EQ(Model.Cell(RowOf(0x1000), TColumn::State), "edited");
  EXPECT_EQ(Model.Cell(RowOf(0x20000), TColumn::State), "edited");
}

// Every row extracted gives the same files and manifest as `ruvo extract` on the image.
TEST_F(BlockBrowser, ExtractWritesWhatRuvoExtractWrites) {
  // The image named as the tool is given it: the manifest records the name as given.
  const fs::path before = fs::current_path();
  fs::current_path(Dir);
  std::string file, error;
  const bool opened = Model.Open("image.bin", error);
  fs::current_path(before);
  ASSERT_TRUE(opened) << error;
  Scan();
  ASSERT_EQ(Run("ruvo extract image.bin -d tool"), 0) << Err;
  std::vector<std::size_t> all;
  for (std::size_t i = 0; i < Model.RowCount(); ++i)
    all.push_back(i);
  Model.SortBy(TColumn::Packed, true); // the folder does not depend on the table's order
  fs::current_path(Dir); // where the tool ran: the image's path is the same from there
  const bool extracted = Model.Extract(all, "mine", file, error);
  fs::current_path(before);
  ASSERT_TRUE(extracted) << file << ": " << error;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(P("tool")))
    names.push_back(entry.path().filename().string());
  ASSERT_EQ(names.size(), Placed.size() + 1);
  for (const std::string& name : names)
    EXPECT_EQ(Read(P("mine/" + name)), Read(P("tool/" + name))) << name;
  EXPECT_EQ(std::distance(fs::directory_iterator(P("mine")), fs::directory_iterator()),
            static_cast<std::ptrdiff_t>(names.size()));

  // Again into the same folder: refused, naming the first file, nothing changed.
  EXPECT_FALSE(Model.Extract(all, P("mine"), file, error));
  EXPECT_NE(error.find("already exists"), std::string::npos) << error;

  // Two rows: their files and a manifest of those two.
  Model.SortBy(TColumn::Start, false);
  ASSERT_TRUE(Model.Extract({3, 1}, P("two"), file, error)) << error;
  const std::string manifest = Text(P("two/manifest.json"));
  EXPECT_NE(manifest.find("00008001.bin"), std::string::npos);
  EXPECT_NE(manifest.find("00028000.bin"), std::string::npos);
  EXPECT_EQ(manifest.find("00001000.bin"), std::string::npos);
  EXPECT_EQ(Read(P("two/00008001.bin")), Placed[1].Plain);
}

TEST_F(BlockBrowser, SaveAsAndInPlaceProveTheChangedBlocks) {
  Scan();
  std::string error, backup;
  TReceipt receipt;
  const TByteArray plain = Inputs::Text(4500, 11);
  ASSERT_TRUE(Model.Replace(RowOf(0x28000), plain, error)) << error;
  const TByteArray edited = Image();

  // Not over the image itself, not over another file without force.
  EXPECT_FALSE(Model.SaveAs(ImagePath, true, receipt, error));
  Write(P("taken.bin"), {1, 2, 3});
  EXPECT_FALSE(Model.SaveAs(P("taken.bin"), false, receipt, error));
  EXPECT_EQ(Read(P("taken.bin")), (TByteArray{1, 2, 3}));

  ASSERT_TRUE(Model.SaveAs(P("new.bin"), false, receipt, error)) << error;
  EXPECT_TRUE(receipt.Ok);
  ASSERT_EQ(receipt.Lines.size(), 1u);
  EXPECT_EQ(receipt.Lines[0].Start, 0x28000u);
  EXPECT_EQ(receipt.Lines[0].Found, Crc32(plain));
  EXPECT_EQ(Read(P("new.bin")), edited);
  EXPECT_EQ(Read(ImagePath), ImageBytes); // the image opened is never written by Save As
  EXPECT_EQ(Model.Path(), P("new.bin"));
  EXPECT_FALSE(Model.Modified());

  // In place: the file as it was is kept under the backup name, then replaced; a second
  // save takes the next free backup name.
  ASSERT_TRUE(Model.Replace(RowOf(0x1000), Inputs::Text(4000, 12), error)) << error;
  ASSERT_TRUE(Model.SaveInPlace(backup, receipt, error)) << error;
  EXPECT_EQ(backup, P("new.bin.bak"));
  EXPECT_EQ(Read(backup), edited);
  EXPECT_EQ(Read(P("new.bin")), Image());
  EXPECT_EQ(receipt.Lines.size(), 2u);
  EXPECT_TRUE(receipt.Ok) << receipt.Text;
  ASSERT_TRUE(Model.Undo());
  EXPECT_TRUE(Model.Modified());
  ASSERT_TRUE(Model.SaveInPlace(backup, receipt, error)) << error;
  EXPECT_EQ(backup, P("new.bin.bak.1"));
  EXPECT_EQ(Read(P("new.bin")), edited);
  // Nothing changed since: no backup, nothing written.
  ASSERT_TRUE(Model.SaveInPlace(backup, receipt, error)) << error;
  EXPECT_EQ(backup, "");
  EXPECT_FALSE(fs::exists(P("new.bin.bak.2")));
}

TEST_F(BlockBrowser, PatchesAgainstTheImageAsOpened) {
  Scan();
  std::string error;
  TReceipt receipt;
  ASSERT_TRUE(Model.Replace(RowOf(0x8001), Inputs::Runs(7000, 13), error)) << error;
  ASSERT_TRUE(Model.SaveAs(P("saved.bin"), false, receipt, error)) << error; // no new original
  ASSERT_TRUE(Model.Replace(RowOf(0x20000), Inputs::Alphabet(2500, 4, 14), error)) << error;
  for (const char* name : {"edit.ips", "edit.BPS"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Model.ExportPatch(P(name), false, receipt, error)) << error;
    EXPECT_TRUE(receipt.Ok);
    EXPECT_NE(receipt.Text.find("gives the image as edited"), std::string::npos) << receipt.Text;
    const TByteArray patch = Read(P(name));
    const TestAppliers::TApplied applied = name[5] == 'i'
                                               ? TestAppliers::ApplyIps(ImageBytes, patch)
                                               : TestAppliers::ApplyBps(ImageBytes, patch);
    EXPECT_EQ(applied.Error, "");
    EXPECT_EQ(applied.Image, Image());
    EXPECT_FALSE(Model.ExportPatch(P(name), false, receipt, error)); // exists
  }
  EXPECT_FALSE(Model.ExportPatch(P("edit.txt"), false, receipt, error));
  EXPECT_FALSE(fs::exists(P("edit.txt")));
}

TEST_F(BlockBrowser, OpenFailsAndKeepsTheImageBefore) {
  std::string error;
  EXPECT_FALSE(Model.Open(P("missing.bin"), error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(Model.Path(), ImagePath);
  EXPECT_EQ(Image(), ImageBytes);
  // An empty image opens and scans to no rows.
  Write(P("empty.bin"), {});
  ASSERT_TRUE(Model.Open(P("empty.bin"), error)) << error;
  Model.StartScan();
  Model.WaitForScan();
  EXPECT_EQ(Model.RowCount(), 0u);
}

} // namespace
