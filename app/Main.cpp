// Unit Main: TForm1, its key filter and trim, the link button and the two commands; see
// Main.h.
//
// Both commands hold whole inputs in memory and size every array before the codec sees
// it: the Compress command gives the encoder room for the longest block the input can
// give (MaxPackedSize) and decodes the proof into DataSize + 2 bytes; the Decompress
// command hands the decoder at most 65,535 bytes read and a 65,535-byte output. The
// decoder stays inside those arrays whatever they hold and says when a block does not
// fit them, so a bad file ends in a clear error, never in a wrong end address or a saved
// file. A TCommandEnd on the stack closes the streams and frees the codec when a command
// ends, also when it ends by an error.
//
// The codec work of a command (encoding and proof, or decoding) runs on a worker through
// RunOnWorker, which waits for it with the window's input blocked: the handler still runs
// its steps in order, one codec call at a time, and a click meanwhile starts nothing.
#include "Main.h"

#include <limits>
#include <string>

TForm1* Form1 = nullptr;

std::unique_ptr<TFileStream> InFile;
std::unique_ptr<TFileStream> OutFile;
std::int32_t DataSize = 0;
std::int32_t ResultSize = 0;
std::unique_ptr<TLZ> Codec;

const char* const MakersSite = "www.tolvarik.example";

// "Ошибка сжатия!" CR LF "Сообщите о проблеме автору": a compression error, with the
// request to report the problem to the author. 42 bytes.
const char CompressFailureMessage[] =
    "\xCE\xF8\xE8\xE1\xEA\xE0 \xF1\xE6\xE0\xF2\xE8\xFF!\r\n"
    "\xD1\xEE\xEE\xE1\xF9\xE8\xF2\xE5 \xEE \xEF\xF0\xEE\xE1\xEB\xE5\xEC\xE5 "
    "\xE0\xE2\xF2\xEE\xF0\xF3";

TCompressCall CompressCall = [](TLZ& codec, const TByteArray& plain, TByteArray& destination,
                                std::uint32_t size) {
  return codec.Compress(plain, destination, size);
};

TDecompressCall DecompressCall = [](TLZ& codec, const TByteArray& source, TByteArray& dest) {
  return codec.Decompress(source, dest);
};

namespace {

// Plain bytes that the Decompress command reads at most, and the size of its output.
constexpr std::int64_t WindowSize = 65535;

// Releases what a command holds when it ends.
struct TCommandEnd {
  TCommandEnd() = default;
  TCommandEnd(const TCommandEnd&) = delete;
  TCommandEnd& operator=(const TCommandEnd&) = delete;
  ~TCommandEnd() {
    InFile.reset();
    OutFile.reset();
    Codec.reset();
  }
};

const TFont WindowFont{{"MS Sans Serif"}, -11, clWindowText};

} // namespace

TForm1::TForm1(TComponent* owner) : TForm(owner) {
  SetCaption("RUVO CODEC v1.01");
  SetBounds(192, 114, 281, 290);
  SetColor(clBtnFace);
  SetFont(WindowFont);
  SetIcon(ProgramIcon());

  Label1 = new TLabel(this);
  Label1->SetBounds(16, 72, 63, 13);
  Label1->SetCaption("Start Address");

  Label2 = new TLabel(this);
  Label2->SetBounds(16, 96, 60, 13);
  Label2->SetCaption("End Address");

  SpeedButton1 = new TSpeedButton(this);
  SpeedButton1->SetBounds(96, 224, 73, 22);
  SpeedButton1->SetCaption("TOLVARIK");
  SpeedButton1->SetFlat(true);
  TFont linkFont = WindowFont;
  linkFont.Color = clBlue;
  SpeedButton1->SetFont(linkFont);
  SpeedButton1->SetHint("go to tolvarik site");
  SpeedButton1->OnClick = [this](TObject* sender) { SpeedButton1Click(sender); };

  Button1 = new TButton(this);
  Button1->SetBounds(96, 152, 75, 25);
  Button1->SetCaption("Compress");
  Button1->SetTabOrder(0);
  Button1->OnClick = [this](TObject* sender) { Button1Click(sender); };

  Button2 = new TButton(this);
  Button2->SetBounds(96, 192, 75, 25);
  Button2->SetCaption("Decompress");
  Button2->SetTabOrder(1);
  Button2->OnClick = [this](TObject* sender) { Button2Click(sender); };

  Offset = new TEdit(this);
  Offset->SetBounds(88, 72, 121, 21);
  Offset->SetText("$0");
  Offset->SetTabOrder(2);
  Offset->OnChange = [this](TObject* sender) { OffsetChange(sender); };
  Offset->OnKeyPress = [this](TObject* sender, char& key) { OffsetKeyPress(sender, key); };

  EndAddress = new TEdit(this);
  EndAddress->SetBounds(88, 96, 121, 21);
  EndAddress->SetTabOrder(3);

  OpenDialog1 = new TOpenDialog(this);
  SaveDialog1 = new TSaveDialog(this);
  SaveDialog2 = new TSaveDialog(this);
}

void TForm1::OffsetKeyPress(TObject*, char& key) {
  const bool passes = key == 8 || key == '$' || (key >= '0' && key <= '9') ||
                      (key >= 'A' && key <= 'F') || (key >= 'a' && key <= 'f');
  if (!passes) {
    key = 0;
    return;
  }
  // A "$" is judged by the text it makes when it replaces the selection (or lands at the
  // caret): it must become the first character and the only "$".
  if (key == '$') {
    const std::string text = Offset->Text();
    const auto start = static_cast<std::size_t>(Offset->SelStart());
    const auto length = static_cast<std::size_t>(Offset->SelLength());
    const std::string kept = text.substr(0, start) + text.substr(start + length);
    if (start != 0 || kept.find('$') != std::string::npos) key = 0;
  }
}

void TForm1::OffsetChange(TObject*) {
  Offset->SetText(Trim(Offset->Text()));
}

void TForm1::SpeedButton1Click(TObject*) {
  ShellExecuteA(nullptr, "open", MakersSite, nullptr, nullptr, SW_SHOW);
}

void TForm1::Button1Click(TObject*) {
  if (!OpenDialog1->Execute()) return;
  TCommandEnd end;

  InFile = std::make_unique<TFileStream>(OpenDialog1->FileName, fmOpenRead);
  const std::int64_t fileSize = InFile->Size();
  if (fileSize > std::numeric_limits<std::int32_t>::max())
    throw Exception("Cannot compress file \"" + OpenDialog1->FileName +
                    "\": it holds more than 2147483647 bytes");
  DataSize = static_cast<std::int32_t>(fileSize);

  TByteArray plain;
  TByteArray packed;
  SetLength(plain, DataSize);
  SetLength(packed, static_cast<std::int64_t>(MaxPackedSize(static_cast<std::uint64_t>(DataSize))));
  InFile->ReadBuffer(plain.data(), DataSize);
  InFile.reset();

  // The encoder and the proof run on the worker; the window stays alive meanwhile.
  bool proven = false;
  RunOnWorker([&]() {
    Codec = std::make_unique<TLZ>();
    ResultSize = CompressCall(*Codec, plain, packed, static_cast<std::uint32_t>(DataSize));
    Codec.reset();

    // The proof: the block must decode, inside its arrays, to exactly the input.
    TByteArray proof;
    SetLength(proof, static_cast<std::int64_t>(DataSize) + 2);
    proven = ResultSize >= 0 && static_cast<std::uint64_t>(ResultSize) <= packed.size();
    if (proven) {
      Codec = std::make_unique<TLZ>();
      const std::int32_t plainSize = DecompressCall(*Codec, packed, proof);
      Codec.reset();
      proven = plainSize == DataSize &&
               CompareMem(proof.data(), plain.data(), static_cast<std::size_t>(DataSize));
    }
  });
  if (!proven) {
    MessageDlg(FromWindows1251(CompressFailureMessage), mtError, {mbOK}, 0);
    return;
  }

  SaveDialog1->FileName = ChangeFileExt(OpenDialog1->FileName, ".packed");
  if (!SaveDialog1->Execute()) return;
  OutFile = std::make_unique<TFileStream>(SaveDialog1->FileName, fmCreate);
  OutFile->WriteBuffer(packed.data(), ResultSize);
  OutFile.reset();
}

void TForm1::Button2Click(TObject*) {
  if (!OpenDialog1->Execute()) return;
  TCommandEnd end;

  InFile = std::make_unique<TFileStream>(OpenDialog1->FileName, fmOpenRead);

  // Decimal digits alone are a decimal address; anything else is hexadecimal.
  const std::string typed = Offset->Text();
  if (!typed.empty() && typed[0] != '$' &&
      typed.find_first_not_of("0123456789") != std::string::npos)
    Offset->SetText("$" + typed);
  const std::string address = Offset->Text();
  const std::int32_t start = StrToInt(address);
  if (start < 0) throw Exception("Start address " + address + " lies beyond $7FFFFFFF");
  InFile->SetPosition(start);

  const std::int64_t rest = InFile->Size() - InFile->Position();
  DataSize = static_cast<std::int32_t>(rest > WindowSize ? WindowSize : rest);
  TByteArray packed;
  TByteArray plain;
  SetLength(packed, DataSize);
  if (DataSize == 0)
    throw Exception("Nothing to decompress: the file ends at start address " + address);
  SetLength(plain, WindowSize);
  InFile->ReadBuffer(packed.data(), DataSize);
  InFile.reset();

  RunOnWorker([&]() {
    Codec = std::make_unique<TLZ>();
    ResultSize = DecompressCall(*Codec, packed, plain);
    Codec.reset();
  });
  switch (static_cast<TDecodeError>(ResultSize < 0 ? -ResultSize : 0)) {
  case TDecodeError::None:
    break;
  case TDecodeError::PastSource:
    throw Exception("The packed block at start address " + address + " runs past the " +
                    (DataSize == WindowSize ? "65535 bytes read" : "end of the file"));
  case TDecodeError::NoRoom:
    throw Exception("The packed block at start address " + address +
                    " holds more than 65533 plain bytes");
  default:
    throw Exception("The bytes at start address " + address + " are no packed block");
  }

  // The trailer behind the plain bytes counts the packed bytes fetched, high byte first.
  const std::uint32_t fetched = 256u * plain[static_cast<std::size_t>(ResultSize)] +
                                plain[static_cast<std::size_t>(ResultSize) + 1];
  const auto end32 = static_cast<std::uint32_t>(StrToInt(Offset->Text())) + fetched - 1u;
  std::string endText = "$";
  endText += IntToHex(static_cast<std::int32_t>(end32), 8);
  EndAddress->SetText(endText);

  SaveDialog2->FileName = OpenDialog1->FileName + ".unpacked";
  if (!SaveDialog2->Execute()) return;
  OutFile = std::make_unique<TFileStream>(SaveDialog2->FileName, fmCreate);
  OutFile->WriteBuffer(plain.data(), ResultSize);
  OutFile.reset();
}
