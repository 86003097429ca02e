// The block browser's window, TBlocksForm: it shows the model (BlockBrowser.h) and turns
// the user's commands into the model's calls; it holds no block logic of its own.
//
// From the top: the main menu (every command, each with its shortcut), the scan panel
// (range, least plain size, pointer base, Scan, Stop and the progress bar), the image map,
// then the table of blocks beside the preview (tiles, and the hex or text listing) and
// the details of the block with the focus; the status bar at the bottom.
//
// The scan runs on the model's thread; a timer takes its news into the table while it
// runs, keeping the selection by the blocks' start addresses, so the window stays alive
// and the rows appear as they are found. Dialogs go through the platform layer's seam.
#pragma once

#include "BlockBrowser.h"
#include "Platform.h"
#include "Preview.h"
#include "Prompts.h"
#include "Recent.h"
#include "Views.h"

#include <functional>
#include <string>
#include <vector>

class TBlocksForm : public TForm {
public:
  explicit TBlocksForm(TComponent* owner);
  ~TBlocksForm() override;

  TBlockBrowser Model;

  TMainMenu* MainMenu;
  TMenuItem *FileOpen, *FileSave, *FileSaveAs, *FileExport, *FileExit;
  TMenuItem *EditUndo, *EditRedo, *EditReplace, *EditSelectAll, *EditCopyStart, *EditCopyBytes;
  TMenuItem *BlocksScan, *BlocksStop, *BlocksPointers, *BlocksExtract;
  TMenuItem *ViewHex, *ViewText, *ViewPlanar, *ViewInvert, *ViewWider, *ViewNarrower;
  std::vector<TMenuItem*> ViewBits;   // 1, 2, 4 and 8 bits a pixel
  std::vector<TMenuItem*> FileRecent; // the images opened lately
  TRecentFiles Recent;
  void ShowRecent();
  TLabel *FromLabel, *ToLabel, *MinLabel, *BaseLabel;
  TEdit *FromEdit, *ToEdit, *MinEdit, *BaseEdit;
  TButton *ScanButton, *StopButton;
  TProgressBar* Progress;
  TPaintBox* Map;
  TListView* List;
  TPopupMenu* ListMenu;
  TPaintBox* Tiles;
  TTextView* Listing;
  TTextView* Details;
  TStatusBar* Status;
  TTimer* ScanTimer;
  TWindowEvents* Events;
  TOpenDialog* OpenDialog;
  TSaveDialog* SaveDialog;

  TTileFormat TileFormat;
  bool ShowHex = true;

  // The commands, as the menu runs them.
  void OpenImage(const std::string& path);
  void OpenClick();
  void SaveClick();
  void SaveAsClick();
  void ExportClick();
  void ReplaceClick();
  // Replaces the block of the row with the plain file, after the fit gauge.
  void ReplaceWith(std::size_t row, const std::string& plainFile);
  void UndoClick();
  void RedoClick();
  void ScanClick();
  void StopClick();
  void ExtractClick();
  void CopyStartClick();
  void CopyBytesClick();

  // The key of what the preview and details show, and the plain bytes they show.
  std::string ShownKey;
  std::string PointersWanted; // the key whose pointers were asked for
  TByteArray ShownPlain;

  std::string LastFolder; // the folder of the last extraction

  // The text last put on the clipboard by the copy commands.
  std::string Copied;

  // Shows the model again: rows, map, preview, details, title, commands' states.
  void ShowModel();
  void ShowSelection();
  void UpdateTitle();
  void UpdateCommands();
  void Layout(int width, int height);
  void PollScan();
  bool CanLeave(); // asks to save unsaved edits; false: stay
  // Save As and Export: the save dialog offering a name, a question before an existing file
  // is replaced, the write, and its receipt shown.
  using TWriteCall = std::function<bool(const std::string& path, bool force, TReceipt& receipt,
                                        std::string& error)>;
  bool WriteWithReceipt(const std::string& offered, const TWriteCall& write,
                        const std::string& done);

  std::vector<std::uint64_t> SelectedStarts() const;
  void SelectStarts(const std::vector<std::uint64_t>& starts, std::optional<std::uint64_t> focus);
};

extern TBlocksForm* BlocksForm;
