// Unit Main: the program's window TForm1 and its two commands.
//
// The window holds the start-address field Offset and the end-address field EndAddress
// of the Decompress command, the Compress and Decompress buttons and the flat link
// button to the makers' site. Each command runs to its end inside its button's click
// handler; its codec work runs on a worker meanwhile (RunOnWorker), so the window
// repaints and shows the busy cursor while it takes no input. Failures are raised as
// platform errors and shown by the application's default error report; the only message
// of the program's own is the Compress command's proof failure.
//
// The commands share the unit variables below. Each command sets them before reading
// them and releases the streams and the codec when it ends, however it ends, so no file
// stays open between commands.
#pragma once

#include "LZSS.h"
#include "Platform.h"

#include <cstdint>
#include <functional>
#include <memory>

class TForm1 : public TForm {
public:
  TButton* Button1;
  TOpenDialog* OpenDialog1;
  TSaveDialog* SaveDialog1;
  TButton* Button2;
  TLabel* Label1;
  TLabel* Label2;
  TEdit* Offset;
  TEdit* EndAddress;
  TSpeedButton* SpeedButton1;
  TSaveDialog* SaveDialog2;

  explicit TForm1(TComponent* owner);

  // Compress: whole file -> packed block, proven by decoding it again, then saved.
  void Button1Click(TObject* sender);
  // Decompress: the packed block at the start address -> end address shown, plain saved.
  void Button2Click(TObject* sender);
  // Opens the makers' site.
  void SpeedButton1Click(TObject* sender);
  // Lets only Backspace, hexadecimal digits and one leading "$" into Offset.
  void OffsetKeyPress(TObject* sender, char& key);
  // Keeps Offset free of outer blanks and control characters.
  void OffsetChange(TObject* sender);
};

extern TForm1* Form1;

extern std::unique_ptr<TFileStream> InFile;
extern std::unique_ptr<TFileStream> OutFile;
extern std::int32_t DataSize;
extern std::int32_t ResultSize;
extern std::unique_ptr<TLZ> Codec;

// The makers' site: a host name without a scheme.
extern const char* const MakersSite;

// The proof failure message, in the Windows-1251 code page.
extern const char CompressFailureMessage[];

// The encoder call of the Compress command (TLZ::Compress). Tests replace it to make the
// proof fail or the work long; everything else leaves it alone. It runs on the worker.
using TCompressCall = std::function<std::int32_t(TLZ& codec, const TByteArray& plain,
                                                 TByteArray& destination, std::uint32_t size)>;
extern TCompressCall CompressCall;

// The decoder call of both commands (TLZ::Decompress): the Decompress command's decoding
// and the Compress command's proof. Tests replace it to make the work long; everything
// else leaves it alone. It runs on the worker.
using TDecompressCall =
    std::function<std::int32_t(TLZ& codec, const TByteArray& source, TByteArray& dest)>;
extern TDecompressCall DecompressCall;

// The window's own icon: on Qt drawn at the usual sizes (Icon.cpp), on Windows the icon
// among the program's resources.
TIcon ProgramIcon();
