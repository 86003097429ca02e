// The block browser's window (see BlocksForm.h): the controls, their layout, and each
// command as a short handler over the model.
#include "BlocksForm.h"

#include "Args.h"
#include "Files.h"
#include "Report.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

// The constructor does not set this pointer, so it stays null until the code that creates the form
// stores it here.
TBlocksForm* BlocksForm = nullptr;

namespace {

const TFont WindowFont{{"MS Sans Serif"}, -11, clWindowText};
const TFont FixedFont{
    {"Courier New", "DejaVu Sans Mono", "Liberation Mono", "Monospace"}, -12, clWindowText};
constexpr const char* Title = "RUVO Blocks";
constexpr int Gap = 4;
constexpr int MapHeight = 28;
// Images up to this size have their pointers looked for whenever a block gets the focus.
constexpr std::size_t AutoPointersUpTo = 4u << 20;

// Map colours (0x00BBGGRR).
constexpr TColor MapEmpty = 0x00E8E8E8;
constexpr TColor MapFill = 0x00B0B0B0;
constexpr TColor MapBlock = 0x00C07830;
constexpr TColor MapEdited = 0x0030A0E0;
// In 0x00BBGGRR order the red is the low byte, so 0x000000D0 is a strong red. MapBlock splits the
// same way into BB=C0, GG=78 and RR=30, a blue. Values copied from an RRGGBB source must have
// their outer bytes swapped first.
constexpr TColor MapSelected = 0x000000D0;

// Cuts a path down to what follows its last separator, so "/roms/a.bin" gives "a.bin". A path
// without a separator comes back whole. The backslash counts as a separator just where
// WindowsPaths is set, since elsewhere it can be part of a file name.
std::string FileNameOf(const std::string& path) {
  const auto slash = path.find_last_of(WindowsPaths ? "/\\" : "/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Builds the menus and controls, ties their events to the handlers, then lays the window out and
// shows the still empty model. The order matters: ShowSelection, UpdateCommands and Layout use the
// menu items and controls without a null check, so no handler that calls them may run before these
// exist.
TBlocksForm::TBlocksForm(TComponent* owner) : TForm(owner) {
  SetBounds(120, 80, 1000, 660);
  SetColor(clBtnFace);
  SetFont(WindowFont);

  MainMenu = new TMainMenu(this);
  TMenuItem* file = MainMenu->AddMenu("&File");
  FileOpen = file->Add("&Open...", "Ctrl+O", [this](TObject*) { OpenClick(); });
  FileSave = file->Add("&Save", "Ctrl+S", [this](TObject*) { SaveClick(); });
  FileSaveAs = file->Add("Save &As...", "Ctrl+Shift+S", [this](TObject*) { SaveAsClick(); });
  FileExport = file->Add("&Export Patch...", "Ctrl+P", [this](TObject*) { ExportClick(); });
  TMenuItem* recent = file->AddMenu("&Recent");
  // A fixed set of slots is made once and ShowRecent later changes their captions and enabled
  // states. Each handler therefore holds its slot number and looks the name up when it is clicked,
  // not when the menu is built.
  for (std::size_t i = 0; i < TRecentFiles::Most; ++i)
    FileRecent.push_back(recent->Add("-none-", {}, [this, i](TObject*) {
      // A copy: opening moves the name to the front of the very list it comes from.
      if (i < Recent.Names().size() && CanLeave()) OpenImage(std::string(Recent.Names()[i]));
    }));
  file->Add("-");
  FileExit = file->Add("E&xit", "Ctrl+Q", [this](TObject*) { Events->Close(); });
  TMenuItem* edit = MainMenu->AddMenu("&Edit");
  EditUndo = edit->Add("&Undo", "Ctrl+Z", [this](TObject*) { UndoClick(); });
  EditRedo = edit->Add("&Redo", "Ctrl+Y", [this](TObject*) { RedoClick(); });
  edit->Add("-");
  EditReplace = edit->Add("Re&place Block...", "Ctrl+R", [this](TObject*) { ReplaceClick(); });
  edit->Add("-");
  // The selection is changed from code here, so ShowSelection is called directly to bring the map
  // and the commands up to date.
  EditSelectAll = edit->Add("Select &All", "Ctrl+A", [this](TObject*) {
    List->SelectAll();
    ShowSelection();
  });
  EditCopyStart = edit->Add("&Copy Start", "Ctrl+Shift+C", [this](TObject*) { CopyStartClick(); });
  EditCopyBytes = edit->Add("Copy &Bytes", "Ctrl+Shift+B", [this](TObject*) { CopyBytesClick(); });
  TMenuItem* blocks = MainMenu->AddMenu("&Blocks");
  BlocksScan = blocks->Add("&Scan", "F5", [this](TObject*) { ScanClick(); });
  BlocksStop = blocks->Add("S&top", "Esc", [this](TObject*) { StopClick(); });
  // Asks for the pointers of the focused block whatever the image's size. Clearing ShownKey gets
  // ShowSelection past its early return though the focus has not moved, and "next" is the mark it
  // swaps for the key it is about to show.
  BlocksPointers = blocks->Add("Find &Pointers", "Ctrl+F", [this](TObject*) {
    ShownKey.clear();
    PointersWanted = "next";
    ShowSelection();
  });
  blocks->Add("-");
  BlocksExtract = blocks->Add("&Extract...", "Ctrl+E", [this](TObject*) { ExtractClick(); });
  TMenuItem* view = MainMenu->AddMenu("&View");
  ViewHex = view->Add("&Hex", "Ctrl+H", [this](TObject*) {
    ShowHex = true;
    ShowSelection();
  });
  ViewText = view->Add("&Text", "Ctrl+T", [this](TObject*) {
    ShowHex = false;
    ShowSelection();
  });
  view->Add("-");
  const int bits[] = {1, 2, 4, 8};
  for (int i = 0; i < 4; ++i) {
    // A copy for each pass: the handler outlives the loop, so it must capture the value and not a
    // reference to the array or the counter.
    const int b = bits[i];
    // The shortcut follows the position, not the bit count: i = 0 gives "1 Bit a Pixel" with
    // Ctrl+1, and i = 3 gives "8 Bits a Pixel" with Ctrl+4.
    ViewBits.push_back(view->Add(std::to_string(b) + (b == 1 ? " Bit a Pixel" : " Bits a Pixel"),
                                 "Ctrl+" + std::to_string(i + 1), [this, b](TObject*) {
                                   TileFormat.Bits = b;
                                   ShowSelection();
                                 }));
  }
  ViewPlanar = view->Add("&Planar", "Ctrl+L", [this](TObject*) {
    TileFormat.Planar = !TileFormat.Planar;
    ShowSelection();
  });
  ViewInvert = view->Add("&Inverted Greys", "Ctrl+I", [this](TObject*) {
    TileFormat.Inverted = !TileFormat.Inverted;
    ShowSelection();
  });
  ViewWider = view->Add("&Wider", "Ctrl+]", [this](TObject*) {
    // The width stays within 1 to 64 tiles, here and in the Narrower command. At a limit the
    // value, and so the key in ShowSelection, does not change and nothing is drawn again.
    TileFormat.Across = std::min(TileFormat.Across + 1, 64);
    ShowSelection();
  });
  ViewNarrower = view->Add("&Narrower", "Ctrl+[", [this](TObject*) {
    TileFormat.Across = std::max(TileFormat.Across - 1, 1);
    ShowSelection();
  });

  auto label = [this](const char* caption) {
    TLabel* l = new TLabel(this);
    l->SetCaption(caption);
    return l;
  };
  auto field = [this](const char* text, const char* hint, int order) {
    TEdit* e = new TEdit(this);
    e->SetText(text);
    e->SetHint(hint);
    e->SetTabOrder(order);
    return e;
  };
  FromLabel = label("From");
  FromEdit = field("$0", "the first start address looked at", 3);
  ToLabel = label("To");
  ToEdit = field("", "start addresses below this; empty: to the end", 4);
  MinLabel = label("Least plain");
  MinEdit = field("16", "blocks with fewer plain bytes are not listed", 5);
  BaseLabel = label("Pointer base");
  BaseEdit = field("$0", "pointers hold a block's start plus this", 6);
  // Set after field() has put in the starting text, so that text cannot set off ShowSelection
  // while the list is still missing. The base's text is part of the preview key, so an edit makes
  // the details again.
  BaseEdit->OnChange = [this](TObject*) { ShowSelection(); };
  ScanButton = new TButton(this);
  ScanButton->SetCaption("Scan");
  ScanButton->SetTabOrder(7);
  ScanButton->OnClick = [this](TObject*) { ScanClick(); };
  StopButton = new TButton(this);
  StopButton->SetCaption("Stop");
  StopButton->SetTabOrder(8);
  StopButton->OnClick = [this](TObject*) { StopClick(); };
  Progress = new TProgressBar(this);
  // The bar counts in thousandths of the scan, the scale PollScan computes its position in.
  Progress->SetMax(1000);

  Map = new TPaintBox(this);
  Map->SetHint("the image to scale: blocks, fill, edits and the selection; a click selects");
  // Draws one column of pixels for each mark of the strip, over a plain background. The strip is
  // made anew at every paint from the model and the selection, so a change to either needs no more
  // than Map->Invalidate().
  Map->OnPaint = [this](TObject*, TCanvas& canvas) {
    const int width = Map->Width(), height = Map->Height();
    canvas.FillRect(0, 0, width, height, MapEmpty);
    const std::vector<TMapMark> strip = MapStrip(Model, SelectedStarts(), width);
    for (int x = 0; x < width; ++x) {
      const TMapMark mark = strip[static_cast<std::size_t>(x)];
      if (mark == TMapMark::None) continue;
      const TColor colour = mark == TMapMark::Fill     ? MapFill
                            : mark == TMapMark::Block  ? MapBlock
                            : mark == TMapMark::Edited ? MapEdited
                                                       : MapSelected;
      // Fill is drawn as a thinner band than blocks. At a height of 28 its inset is 28 / 3 = 9,
      // leaving 10 pixels, while the other marks have an inset of 2 and are 24 pixels high.
      const int inset = mark == TMapMark::Fill ? height / 3 : 2;
      canvas.FillRect(x, inset, 1, height - 2 * inset, colour);
    }
    canvas.FrameRect(0, 0, width, height, 0x00808080);
  };
  // Turns the clicked x into an image address and that into a row. A click where no row is found
  // leaves the focus as it was.
  Map->OnMouseDown = [this](TObject*, int x, int) {
    const auto row = Model.RowAt(MapAddress(Model.Image().size(), x, Map->Width()));
    if (row) {
      List->SetItemIndex(static_cast<int>(*row));
      ShowSelection();
    }
  };

  List = new TListView(this);
  List->SetTabOrder(0); // the table has the focus first
  std::vector<std::string> titles;
  for (int c = 0; c < ColumnCount; ++c)
    titles.push_back(ColumnTitle(static_cast<TColumn>(c)));
  List->SetColumns(titles, {84, 84, 64, 64, 96, 72, 80});
  // The list asks for its texts by row number while the model's rows can change under it, so a row
  // past the model's end gives an empty text instead of reaching outside the rows.
  List->OnGetCell = [this](std::size_t row, int column) {
    return row < Model.RowCount() ? Model.Cell(row, static_cast<TColumn>(column)) : std::string();
  };
  List->OnSelect = [this](TObject*) { ShowSelection(); };
  List->OnColumnClick = [this](TObject*, int column) {
    // Sorting gives the rows new numbers, so the selection and the focus are noted as start
    // addresses first and looked up again by SelectStarts at the end.
    const auto starts = SelectedStarts();
    const int focus = List->ItemIndex();
    const std::optional<std::uint64_t> focused =
        focus >= 0 ? std::optional(Model.Row(static_cast<std::size_t>(focus)).Block.Start)
                   : std::nullopt;
    const TColumn c = static_cast<TColumn>(column);
    // The second argument asks for descending order. It is true just when the clicked column is
    // already the sort column and ascends, so a first click on a column sorts it upwards and a
    // second click turns it round.
    Model.SortBy(c, Model.SortColumn() == c && !Model.SortDescending());
    List->SetSortColumn(column, Model.SortDescending());
    List->SetRowCount(Model.RowCount());
    SelectStarts(starts, focused);
  };
  List->SetAcceptFiles(true);
  List->OnDropFiles = [this](TObject*, int row, const std::vector<std::string>& files) {
    // A drop must name one block and one file. Dropped below the rows, or with several files at
    // once, it is ignored because the pairing would be unclear.
    if (row < 0 || files.size() != 1) return;
    List->SetItemIndex(row);
    ReplaceWith(static_cast<std::size_t>(row), files[0]);
  };
  ListMenu = new TPopupMenu(this);
  ListMenu->Add("Copy Start", {}, [this](TObject*) { CopyStartClick(); });
  ListMenu->Add("Copy Bytes", {}, [this](TObject*) { CopyBytesClick(); });
  ListMenu->Add("Replace Block...", {}, [this](TObject*) { ReplaceClick(); });
  List->SetPopupMenu(ListMenu);

  Tiles = new TPaintBox(this);
  Tiles->OnPaint = [this](TObject*, TCanvas& canvas) {
    canvas.FillRect(0, 0, Tiles->Width(), Tiles->Height(), 0x00404040);
    const TGreyPicture picture = DrawTiles(ShownPlain, TileFormat);
    // A whole-number scale from 1 to 4: a panel 438 pixels wide and a picture 128 wide give 438 /
    // 128 = 3. The inner max keeps an empty picture, with a width of 0, from dividing by zero.
    const int scale = std::max(1, std::min(4, Tiles->Width() / std::max(picture.Width, 1)));
    canvas.DrawGreys(0, 0, picture.Width, picture.Height, picture.Pixels, scale);
  };
  Listing = new TTextView(this);
  Listing->SetFont(FixedFont);
  Listing->SetTabOrder(1);
  Details = new TTextView(this);
  Details->SetFont(FixedFont);
  Details->SetTabOrder(2);
  Status = new TStatusBar(this);

  ScanTimer = new TTimer(this);
  // In milliseconds, so the scan's news are taken about twenty times a second.
  ScanTimer->SetInterval(50);
  ScanTimer->OnTimer = [this](TObject*) { PollScan(); };

  OpenDialog = new TOpenDialog(this);
  SaveDialog = new TSaveDialog(this);

  Events = new TWindowEvents(this);
  // The window's events are tied last, because Layout moves all the controls made above.
  Events->OnResize = [this](TObject*, int width, int height) { Layout(width, height); };
  Events->OnCloseQuery = [this](TObject*, bool& canClose) { canClose = CanLeave(); };
  Events->OnDropFiles = [this](TObject*, const std::vector<std::string>& files) {
    // One image is open at a time, so the first file of a drop is taken and the others are
    // ignored. Unsaved edits are asked about first.
    if (!files.empty() && CanLeave()) OpenImage(files[0]);
  };
  Layout(Events->ClientWidth(), Events->ClientHeight());
  ShowRecent();
  ShowModel();
}

// The scan works for Model, a member of this form, so it is told to stop before the members are
// destroyed.
TBlocksForm::~TBlocksForm() {
  Model.StopScan();
}

// Places everything from the client size, top down: the row of scan controls, the map, then the
// list on the left and the three preview panels stacked on the right. The lower limits on sizes
// keep a small window from giving those controls zero or negative widths.
void TBlocksForm::Layout(int width, int height) {
  int y = MainMenu->Height() + Gap;
  int x = Gap;
  // Puts a control at the current x and moves x past it by its width and a gap, so the order of
  // the calls is the order on screen. dy shifts one control up or down, which lines labels and
  // buttons up with the edit fields.
  auto place = [&](TControl* c, int w, int h, int dy = 0) {
    c->SetBounds(x, y + dy, w, h);
    x += w + Gap;
  };
  place(FromLabel, 30, 16, 4);
  place(FromEdit, 90, 22);
  place(ToLabel, 18, 16, 4);
  place(ToEdit, 90, 22);
  place(MinLabel, 64, 16, 4);
  place(MinEdit, 56, 22);
  place(BaseLabel, 70, 16, 4);
  place(BaseEdit, 80, 22);
  place(ScanButton, 64, 24, -1);
  place(StopButton, 64, 24, -1);
  // Takes what is left of the row. At a width of 1000 the controls before it end at x = 670, so
  // the bar gets 1000 - 670 - 4 = 326 pixels.
  place(Progress, std::max(width - x - Gap, 40), 18, 2);
  y += 24 + Gap;
  Map->SetBounds(Gap, y, width - 2 * Gap, MapHeight);
  y += MapHeight + Gap;
  const int statusHeight = 22;
  const int bottom = height - statusHeight;
  // The list takes 55 percent but at least 300 pixels. At a width of 1000 it gets 550, the right
  // side starts at 4 + 550 + 4 = 558 and is 1000 - 558 - 4 = 438 wide.
  const int listWidth = std::max(300, width * 55 / 100);
  List->SetBounds(Gap, y, listWidth, bottom - y - Gap);
  const int right = Gap + listWidth + Gap;
  const int rightWidth = std::max(width - right - Gap, 40);
  const int tilesHeight = (bottom - y) * 40 / 100;
  Tiles->SetBounds(right, y, rightWidth, tilesHeight);
  const int listingTop = y + tilesHeight + Gap;
  const int listingHeight = (bottom - listingTop) * 55 / 100;
  Listing->SetBounds(right, listingTop, rightWidth, listingHeight);
  const int detailsTop = listingTop + listingHeight + Gap;
  Details->SetBounds(right, detailsTop, rightWidth, std::max(bottom - detailsTop - Gap, 20));
  Status->SetBounds(0, bottom, width, statusHeight);
}

// ---- Showing the model

std::vector<std::uint64_t> TBlocksForm::SelectedStarts() const {
  // Start addresses identify blocks across sorting and a running scan, where row numbers do not.
  // Rows the list still has but the model no longer does are skipped.
  std::vector<std::uint64_t> starts;
  for (const std::size_t row : List->Selected())
    if (row < Model.RowCount()) starts.push_back(Model.Row(row).Block.Start);
  return starts;
}

void TBlocksForm::SelectStarts(const std::vector<std::uint64_t>& starts,
                               std::optional<std::uint64_t> focus) {
  // The focus is set first and the selection last, so that a selection of several rows is what
  // remains even if moving the focus selects its own row. Starts that no longer have a row are
  // dropped without notice.
  if (focus)
    if (const auto row = Model.RowOfStart(*focus)) List->SetItemIndex(static_cast<int>(*row));
  std::vector<std::size_t> rows;
  for (const std::uint64_t start : starts)
    if (const auto row = Model.RowOfStart(start)) rows.push_back(*row);
  if (!rows.empty()) List->SetSelected(rows);
}

void TBlocksForm::ShowModel() {
  // Noted before SetRowCount, which may disturb the list's selection. The focus is checked against
  // the model's count because the list can still hold rows from before the change.
  const auto starts = SelectedStarts();
  const int focus = List->ItemIndex();
  std::optional<std::uint64_t> focused;
  if (focus >= 0 && static_cast<std::size_t>(focus) < Model.RowCount())
    focused = Model.Row(static_cast<std::size_t>(focus)).Block.Start;
  // A changed count means rows have come or gone and row numbers may have shifted, so the
  // selection is found again by address. With an equal count the cells are just drawn again and
  // the selection is left alone.
  if (List->RowCount() != Model.RowCount()) {
    List->SetRowCount(Model.RowCount());
    SelectStarts(starts, focused);
  } else {
    List->Refresh();
  }
  Map->Invalidate();
  ShowSelection();
  UpdateTitle();
  UpdateCommands();
}

// Brings whatever depends on the focus or the view settings up to date. The map, the check marks
// and the commands are done at every call; the tiles, listing and details follow only when the key
// built below differs from ShownKey. It is therefore cheap to call after any small change.
void TBlocksForm::ShowSelection() {
  const int focus = List->ItemIndex();
  Map->Invalidate();
  for (std::size_t i = 0; i < ViewBits.size(); ++i)
    ViewBits[i]->SetChecked(TileFormat.Bits == 1 << i);
  ViewPlanar->SetChecked(TileFormat.Planar);
  ViewInvert->SetChecked(TileFormat.Inverted);
  ViewHex->SetChecked(ShowHex);
  ViewText->SetChecked(!ShowHex);
  UpdateCommands();
  // What the preview and the details show, in one key: they are made again only when it
  // changes (looking for pointers reads the whole image), not at every news of a scan.
  std::string key = Model.IsOpen() ? "open" : "";
  const bool focused = focus >= 0 && static_cast<std::size_t>(focus) < Model.RowCount();
  if (focused) {
    const TRow& r = Model.Row(static_cast<std::size_t>(focus));
    // Whatever changes the preview or the details must be in this key, or the panels keep showing
    // the old state. A new view setting belongs here too.
    key += " " + std::to_string(r.Block.Start) + " " + std::to_string(r.Block.Packed) + " " +
           std::to_string(r.Block.Crc32) + " " + TBlockBrowser::StateText(r) + " " +
           std::to_string(r.Room) + " " + std::to_string(r.FillAfter.Length) + " " +
           BaseEdit->Text() + (ShowHex ? " hex " : " text ") + std::to_string(TileFormat.Bits) +
           (TileFormat.Planar ? "p" : "l") + (TileFormat.Inverted ? "i" : "") +
           std::to_string(TileFormat.Across);
  }
  if (key == ShownKey) return;
  ShownKey = key;
  // Ties the request to this exact key. On a large image a later change of block, base or view
  // gives another key, so the pointers are not looked for again until they are asked for, or until
  // this same key is shown again.
  if (PointersWanted == "next") PointersWanted = key;
  Tiles->Invalidate();
  if (!focused) {
    ShownPlain.clear();
    Listing->SetText("");
    Details->SetText(Model.IsOpen() ? "" : "Open an image (Ctrl+O) or drop one here.");
    return;
  }
  const std::size_t row = static_cast<std::size_t>(focus);
  ShownPlain = Model.PlainOf(row);
  Listing->SetText(ShowHex ? HexListing(ShownPlain, 4096) : PlainText(ShownPlain));
  const auto base = ParseAddress(BaseEdit->Text());
  // On a large image the pointers are looked for on request (Ctrl+F), on the worker.
  const bool pointers = Model.Image().size() <= AutoPointersUpTo || PointersWanted == key;
  std::string details;
  if (pointers && Model.Image().size() > AutoPointersUpTo) {
    // The rows stay as they are meanwhile: the scan's news wait for the timer.
    const bool polling = ScanTimer->Enabled();
    // The timer is put back as it was found, not simply switched on, since the request can also
    // come when no scan is running. The lambda writes to the local details by reference, so the
    // call must have finished before RunOnWorker returns.
    ScanTimer->SetEnabled(false);
    RunOnWorker([&] { details = Model.Details(row, base.value_or(0), true); });
    ScanTimer->SetEnabled(polling);
  } else
    details = Model.Details(row, base.value_or(0), pointers);
  if (!pointers) details += "(Ctrl+F looks for the pointers)\n";
  if (!base) details += "(the pointer base is no number: 0 is used)\n";
  details += "tiles: " + std::to_string(TileFormat.Bits) + " bpp " +
             (TileFormat.Planar ? "planar" : "linear") + ", " + std::to_string(TileFormat.Across) +
             " across\n";
  Details->SetText(details);
}

void TBlocksForm::ShowRecent() {
  const auto& names = Recent.Names();
  for (std::size_t i = 0; i < FileRecent.size(); ++i) {
    // The number doubles as the menu's access key: slot 0 reads "&1 " and the name. Slots past the
    // end of the list show "-none-" and are disabled.
    FileRecent[i]->SetCaption(i < names.size() ? "&" + std::to_string(i + 1) + " " + names[i]
                                               : "-none-");
    FileRecent[i]->SetEnabled(i < names.size());
  }
}

void TBlocksForm::UpdateTitle() {
  if (!Model.IsOpen()) {
    SetCaption(Title);
    return;
  }
  // The scan shows in the title too, so that a script (or a glance at the task bar) can
  // tell when the list is complete.
  SetCaption(FileNameOf(Model.Path()) + (Model.Modified() ? " *" : "") +
             (Model.Scanning() ? " (scanning)" : "") + " - " + Title);
}

// The one place that enables and disables commands. Saving, exporting and replacing wait for the
// end of a scan, while extracting needs just one row and is open during it.
void TBlocksForm::UpdateCommands() {
  const bool open = Model.IsOpen();
  const bool scanning = Model.Scanning();
  const bool rows = Model.RowCount() > 0;
  FileSave->SetEnabled(open && !scanning);
  FileSaveAs->SetEnabled(open && !scanning);
  FileExport->SetEnabled(open && !scanning);
  EditUndo->SetEnabled(Model.CanUndo());
  EditRedo->SetEnabled(Model.CanRedo());
  EditReplace->SetEnabled(rows && !scanning && List->ItemIndex() >= 0);
  EditCopyStart->SetEnabled(List->ItemIndex() >= 0);
  EditCopyBytes->SetEnabled(List->ItemIndex() >= 0);
  BlocksScan->SetEnabled(open);
  BlocksStop->SetEnabled(scanning);
  BlocksExtract->SetEnabled(rows);
  ScanButton->SetEnabled(open && !scanning);
  StopButton->SetEnabled(scanning);
}

// ---- Opening and scanning

void TBlocksForm::OpenClick() {
  // Asked before the dialog, so that a user who chooses to stay is not made to pick a file first.
  if (!CanLeave()) return;
  OpenDialog->FileName = Model.Path();
  if (!OpenDialog->Execute()) return;
  OpenImage(OpenDialog->FileName);
}

void TBlocksForm::OpenImage(const std::string& path) {
  std::string error;
  if (!Model.Open(path, error)) {
    MessageDlg(path + ": " + error, mtError, {mbOK}, 0);
    return;
  }
  Status->SetText(path + ": " + GroupedDigits(Model.Image().size()) + " bytes");
  Recent.Add(path);
  ShowRecent();
  // The old image's rows must go before ScanClick, which returns early when one of its fields is
  // no number.
  List->SetRowCount(0);
  ScanClick();
}

// Reads the scan fields, hands them to the model and starts the scan; from there the timer and
// PollScan fill the list. All three numbers are parsed before the settings are touched, so a bad
// field leaves the former settings and rows in place.
void TBlocksForm::ScanClick() {
  if (!Model.IsOpen()) return;
  const auto from = ParseAddress(FromEdit->Text());
  // An empty end field stands for the largest 64-bit address, that is, no upper limit, while a
  // text that does not parse is an error.
  const auto to = ToEdit->Text().empty() ? std::optional<std::uint64_t>(UINT64_MAX)
                                         : ParseAddress(ToEdit->Text());
  const auto least = ParseAddress(MinEdit->Text());
  if (!from || !to || !least) {
    MessageDlg("The scan's range and least plain size must be numbers (decimal, $hex or 0xhex)",
               mtError, {mbOK}, 0);
    return;
  }
  Model.ScanSettings.From = *from;
  Model.ScanSettings.To = *to;
  Model.ScanSettings.MinPlain = *least;
  Model.StartScan();
  List->SetRowCount(0);
  Progress->SetPosition(0);
  Status->SetText("scanning...");
  ScanTimer->SetEnabled(true);
  ShowModel();
}

// Leaves the timer as it is: PollScan is what takes the last news and switches the timer off.
void TBlocksForm::StopClick() {
  Model.StopScan();
}

void TBlocksForm::PollScan() {
  // Read before Poll, because Poll can be the call in which the scan ends. Comparing before and
  // after gives the closing message once, at that change.
  const bool wasScanning = Model.Scanning();
  if (!Model.Poll()) {
    ScanTimer->SetEnabled(false);
    return;
  }
  const std::uint64_t total = Model.ScanTotal();
  // Thousandths of the range: 300 of 1200 bytes give 300 * 1000 / 1200 = 250. An empty range
  // counts as complete, which also avoids a division by zero.
  Progress->SetPosition(total == 0 ? 1000 : static_cast<int>(Model.ScanDone() * 1000 / total));
  ShowModel();
  if (wasScanning && !Model.Scanning()) {
    ScanTimer->SetEnabled(false);
    std::string text =
        GroupedDigits(Model.RowCount()) + (Model.RowCount() == 1 ? " block" : " blocks") + " found";
    // Less done than the total means the scan ended early. ScanDone counts from the start of the
    // range, so From is added to make it an image address.
    if (Model.ScanDone() < total)
      text += "; stopped at " + Hex8(Model.ScanSettings.From + Model.ScanDone());
    if (!Model.ScanError().empty()) text += "; the scan failed: " + Model.ScanError();
    Status->SetText(text);
    // Gives the preview something to show after a scan, but leaves a focus the user has already
    // set.
    if (List->ItemIndex() < 0 && Model.RowCount() > 0) {
      List->SetItemIndex(0);
      ShowSelection();
    }
  }
}

// ---- Changing blocks

void TBlocksForm::ReplaceClick() {
  const int focus = List->ItemIndex();
  if (focus < 0) return;
  OpenDialog->FileName = BlockFileName(Model.Row(static_cast<std::size_t>(focus)).Block.Start);
  if (!OpenDialog->Execute()) return;
  ReplaceWith(static_cast<std::size_t>(focus), OpenDialog->FileName);
}

void TBlocksForm::ReplaceWith(std::size_t row, const std::string& plainFile) {
  // Disabling the menu command is not enough, because a file dropped on a row comes here directly.
  // During a scan the row number could also come to mean another block.
  if (Model.Scanning()) {
    MessageDlg("The scan is still running: stop it (Esc) or let it end first", mtError, {mbOK}, 0);
    return;
  }
  TByteArray plain;
  std::string error;
  switch (ReadWhole(plainFile, plain, MaxPlainFile, error)) {
  case TRead::Ok:
    break;
  case TRead::TooLarge:
    MessageDlg(plainFile + ": too large", mtError, {mbOK}, 0);
    return;
  case TRead::Failed:
    MessageDlg(plainFile + ": " + error, mtError, {mbOK}, 0);
    return;
  }
  // Kept because the row number may no longer fit once the model has changed; the address finds
  // the block again for the selection and the messages.
  const std::uint64_t start = Model.Row(row).Block.Start;
  // The fit is worked out before anything is changed, so the question below can show the sizes.
  // The same line serves the status bar, the refusal and the question.
  const TGauge gauge = Model.Gauge(row, plain);
  const std::string line = "Block " + Hex8(start) + " with " + FileNameOf(plainFile) + " (" +
                           GroupedDigits(plain.size()) + " plain bytes): the " +
                           (gauge.Mode == TInsertMode::Exact ? "exact" : "smallest") +
                           " block takes " + GroupedDigits(gauge.Size) + " of " +
                           GroupedDigits(gauge.Room) + " bytes: " + gauge.Text;
  Status->SetText(line);
  if (!gauge.Fits) {
    // Tried and refused: the model marks the row short and changes nothing.
    Model.Replace(row, plain, error);
    ShowModel();
    ShowInformation(Title, line + ".\r\nNothing was changed.");
    return;
  }
  if (AskQuestion(Title, line + ".\r\nApply?") != TReply::Yes) return;
  if (!Model.Replace(row, plain, error)) {
    MessageDlg(error, mtError, {mbOK}, 0);
    ShowModel();
    return;
  }
  ShowModel();
  // Puts the focus back on the replaced block by its address, in case its row has moved.
  SelectStarts({start}, start);
  ShowSelection();
  Status->SetText("Block " + Hex8(start) + " replaced and proven (" + gauge.Text + ")");
}

void TBlocksForm::UndoClick() {
  // Read before Undo, which changes what the next undo would be. It is used only after Undo has
  // succeeded, when there was a step and so a start; RedoClick works the same way.
  const auto start = Model.UndoStart();
  if (!Model.Undo()) return;
  ShowModel();
  Status->SetText("Undone: the replace of block " + Hex8(*start));
}

void TBlocksForm::RedoClick() {
  const auto start = Model.RedoStart();
  if (!Model.Redo()) return;
  ShowModel();
  Status->SetText("Redone: the replace of block " + Hex8(*start));
}

// ---- Files

void TBlocksForm::ExtractClick() {
  if (Model.RowCount() == 0) return;
  std::vector<std::size_t> rows = List->Selected();
  // With no row selected, the row with the focus is taken instead.
  if (rows.empty() && List->ItemIndex() >= 0)
    rows.push_back(static_cast<std::size_t>(List->ItemIndex()));
  if (rows.empty()) return;
  std::string folder = LastFolder;
  if (!SelectFolder(this, "Extract into", folder)) return;
  // Remembered as soon as the folder is chosen, so the next extraction offers it even if this one
  // fails.
  LastFolder = folder;
  std::string file, error;
  if (!Model.Extract(rows, folder, file, error)) {
    MessageDlg(file + ": " + error, mtError, {mbOK}, 0);
    return;
  }
  Status->SetText(GroupedDigits(rows.size()) + (rows.size() == 1 ? " block" : " blocks") +
                  " written to " + folder);
}

void TBlocksForm::SaveClick() {
  std::string backup, error;
  TReceipt receipt;
  if (!Model.SaveInPlace(backup, receipt, error)) {
    MessageDlg(error, mtError, {mbOK}, 0);
    return;
  }
  ShowModel();
  // An empty backup name after a success means that there was nothing to write, so no receipt is
  // shown either.
  Status->SetText(backup.empty() ? "Nothing to save" : "Saved; the old image is kept as " + backup);
  if (!backup.empty()) ShowInformation(Title, receipt.Text + "backup: " + backup);
}

// The shared course of Save As and Export, with the write itself passed in. It returns true after
// a finished write, and false when the dialog is cancelled, replacing is declined or the write
// fails; the failure alone shows an error.
bool TBlocksForm::WriteWithReceipt(const std::string& offered, const TWriteCall& write,
                                   const std::string& done) {
  SaveDialog->FileName = offered;
  if (!SaveDialog->Execute()) return false;
  const std::string path = SaveDialog->FileName;
  // Becomes true just after the user has agreed to replace an existing file. Otherwise the write
  // is told false and can still refuse a file that appeared after the check.
  bool force = false;
  if (OutputExists(path)) {
    if (AskQuestion(Title, path + " already exists. Replace it?") != TReply::Yes) return false;
    force = true;
  }
  std::string error;
  TReceipt receipt;
  if (!write(path, force, receipt, error)) {
    MessageDlg(error, mtError, {mbOK}, 0);
    return false;
  }
  ShowModel();
  Status->SetText(done + path);
  ShowInformation(Title, receipt.Text);
  return true;
}

void TBlocksForm::SaveAsClick() {
  WriteWithReceipt(
      Model.Path(),
      [this](const std::string& path, bool force, TReceipt& receipt, std::string& error) {
        return Model.SaveAs(path, force, receipt, error);
      },
      "Saved as ");
}

void TBlocksForm::ExportClick() {
  WriteWithReceipt(
      Model.Path() + ".bps",
      [this](const std::string& path, bool force, TReceipt& receipt, std::string& error) {
        return Model.ExportPatch(path, force, receipt, error);
      },
      "Patch written: ");
}

void TBlocksForm::CopyStartClick() {
  const int focus = List->ItemIndex();
  if (focus < 0) return;
  Copied = Hex8(Model.Row(static_cast<std::size_t>(focus)).Block.Start);
  SetClipboardText(Copied);
}

void TBlocksForm::CopyBytesClick() {
  const int focus = List->ItemIndex();
  if (focus < 0) return;
  const TBlockInfo& b = Model.Row(static_cast<std::size_t>(focus)).Block;
  // The block's packed bytes as they stand in the model's image, not the plain bytes of the
  // preview.
  const auto bytes =
      Model.Image().subspan(static_cast<std::size_t>(b.Start), static_cast<std::size_t>(b.Packed));
  Copied.clear();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
    // The separator goes before a byte, so the text has none at either end: none before byte 0, a
    // line break before bytes 16, 32 and so on, and a space before the others. A value of 10 is
    // written "0A", so the columns line up.
    Copied += (i == 0 ? "" : i % 16 == 0 ? "\n" : " ") + std::string(hex);
  }
  SetClipboardText(Copied);
  Status->SetText(GroupedDigits(bytes.size()) + " packed bytes of block " + Hex8(b.Start) +
                  " copied");
}

// Called before an image is replaced by another and before the window closes. Yes leaves only if
// the save succeeds, so a failed save keeps the edits in the window; No leaves without saving, and
// Cancel stays.
bool TBlocksForm::CanLeave() {
  if (!Model.IsOpen() || !Model.Modified()) return true;
  switch (AskQuestion(Title, "Save the changes to " + Model.Path() + " before leaving?")) {
  case TReply::Yes: {
    std::string backup, error;
    TReceipt receipt;
    if (!Model.SaveInPlace(backup, receipt, error)) {
      MessageDlg(error, mtError, {mbOK}, 0);
      return false;
    }
    return true;
  }
  case TReply::No:
    return true;
  case TReply::Cancel:
    break;
  }
  return false;
}
