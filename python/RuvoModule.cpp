// The Python module `ruvo`: the library's C++ face for Python scripts.
//
// Inputs are any bytes-like objects (bytes, bytearray, memoryview, array, mmap), read in
// place through the buffer protocol: the buffer is requested while the GIL is held and
// kept for the whole call, and it must be one-dimensional and contiguous. The work runs
// with the GIL released, so several threads can compress, decode and scan at once;
// results become Python objects only after the GIL is back. Errors are ruvo.Error (a
// ValueError) with the same one-line messages as the command-line tool.
#include "ruvo/ruvo.hpp"

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace py = pybind11;

namespace {

// What a call could not do, raised as ruvo.Error.
class TRuvoError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A bytes-like argument, viewed in place for the length of a call.
struct TInput {
  py::buffer_info Buffer;
  ruvo::TByteView View;
};

TInput InputOf(const py::buffer& object, const char* name) {
  TInput input{object.request(), {}};
  const py::buffer_info& b = input.Buffer;
  if (b.ndim != 1 || b.strides[0] != b.itemsize)
    throw py::type_error(std::string(name) +
                         " must be a one-dimensional, contiguous bytes-like object");
  input.View = ruvo::TByteView(static_cast<const std::uint8_t*>(b.ptr),
                               static_cast<std::size_t>(b.size * b.itemsize));
  return input;
}

py::bytes BytesOf(const ruvo::TBytes& bytes) {
  return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The message of a decode that found no block at start, as `ruvo decompress` words it.
std::string DecodeMessage(ruvo::TError error, std::uint64_t start, std::size_t size) {
  if (error == ruvo::TError::OutOfRange)
    return "start address " + ruvo::Address(start) + " lies beyond the end of the data (" +
           std::to_string(size) + " bytes)";
  return "no well-formed packed block at " + ruvo::Address(start) + ": " + ruvo::ErrorText(error);
}

py::dict BlockDict(const ruvo::TBlock& b) {
  py::dict d;
  d["start"] = b.Start;
  d["end"] = b.End;
  d["packed"] = b.Packed;
  d["plain"] = b.Plain;
  d["identical"] = b.Identical;
  d["crc32"] = b.Crc32;
  // As `ruvo scan --json` has it; a scan of bytes alone finds exact blocks only.
  if (b.Identical) d["mode"] = "exact";
  if (!b.Identical) {
    d["score"] = b.Score;
    d["reason"] = b.Reason;
  }
  return d;
}

py::bytes Compress(const py::buffer& data, bool optimal) {
  const TInput input = InputOf(data, "data");
  ruvo::TBytes packed;
  ruvo::TError error;
  {
    py::gil_scoped_release release;
    error =
        optimal ? ruvo::CompressOptimal(input.View, packed) : ruvo::Compress(input.View, packed);
  }
  if (error != ruvo::TError::None) throw TRuvoError(ruvo::ErrorText(error));
  return BytesOf(packed);
}

py::tuple Decompress(const py::buffer& data, std::uint64_t start) {
  const TInput input = InputOf(data, "data");
  ruvo::TBytes plain;
  ruvo::TDecodeInfo info;
  {
    py::gil_scoped_release release;
    info = ruvo::Decompress(input.View, start, plain);
  }
  if (info.Error != ruvo::TError::None)
    throw TRuvoError(DecodeMessage(info.Error, start, input.View.size()));
  py::dict d;
  d["start"] = info.Start;
  d["end"] = info.End;
  d["packed"] = info.Packed;
  d["plain"] = info.Plain;
  return py::make_tuple(BytesOf(plain), d);
}

py::list Scan(const py::buffer& data, std::uint64_t minPlain, bool all, unsigned threads) {
  const TInput input = InputOf(data, "data");
  ruvo::TScanOptions options;
  options.MinPlain = minPlain;
  options.All = all;
  options.Threads = threads;
  std::vector<ruvo::TBlock> blocks;
  {
    py::gil_scoped_release release;
    blocks = ruvo::Scan(input.View, options);
  }
  py::list list;
  for (const ruvo::TBlock& b : blocks)
    list.append(BlockDict(b));
  return list;
}

py::dict Verify(const py::buffer& image, std::uint64_t start,
                const std::optional<py::buffer>& plain) {
  const TInput input = InputOf(image, "image");
  std::optional<TInput> given;
  std::optional<ruvo::TByteView> view;
  if (plain) {
    given = InputOf(*plain, "plain");
    view = given->View;
  }
  ruvo::TVerifyResult r;
  {
    py::gil_scoped_release release;
    r = ruvo::Verify(input.View, start, view);
  }
  if (r.Error == ruvo::TError::TooLarge) throw TRuvoError(ruvo::ErrorText(r.Error));
  if (r.Error != ruvo::TError::None)
    throw TRuvoError(DecodeMessage(r.Error, start, input.View.size()));
  py::dict d;
  d["identical"] = r.Identical;
  d["block_size"] = r.BlockSize;
  d["new_size"] = r.NewSize;
  d["first_diff"] = r.FirstDiff;
  d["same_plain"] = r.SamePlain;
  return d;
}

py::bytes Insert(const py::buffer& image, const py::buffer& plain, std::uint64_t start,
                 std::optional<std::uint64_t> room, std::optional<std::uint8_t> pad) {
  const TInput imageIn = InputOf(image, "image");
  const TInput plainIn = InputOf(plain, "plain");
  ruvo::TInsertOptions options;
  options.Start = start;
  options.Room = room;
  options.Pad = pad;
  ruvo::TInsertResult r;
  {
    py::gil_scoped_release release;
    r = ruvo::Insert(imageIn.View, plainIn.View, options);
  }
  if (r.Error != ruvo::TError::None) throw TRuvoError(r.Message);
  return BytesOf(r.Image);
}

} // namespace

PYBIND11_MODULE(ruvo, m) {
  m.doc() = "Packed blocks: compress, decompress, scan images, verify and insert blocks.";
  py::register_exception<TRuvoError>(m, "Error", PyExc_ValueError);
  m.attr("__version__") = ruvo::Version();

  m.def("compress", &Compress, py::arg("data"), py::arg("optimal") = false,
        "Compresses a bytes-like object into one packed block (bytes). optimal=True gives "
        "the smallest block instead of the exact one.");
  m.def("decompress", &Decompress, py::arg("data"), py::arg("start") = 0,
        "Decodes the block at data[start]: (plain bytes, {start, end, packed, plain}). "
        "Raises ruvo.Error when no well-formed block starts there.");
  m.def("scan", &Scan, py::arg("data"), py::arg("min_plain") = 16, py::arg("all") = false,
        py::kw_only(), py::arg("threads") = 0,
        "Lists the blocks in an image as dicts with the keys of `ruvo scan --json`.");
  m.def("verify", &Verify, py::arg("image"), py::arg("start"), py::arg("plain") = py::none(),
        "Compresses plain (the block's own bytes by default) and compares it with the block "
        "at start: {identical, block_size, new_size, first_diff, same_plain}.");
  m.def("insert", &Insert, py::arg("image"), py::arg("plain"), py::arg("start"),
        py::arg("room") = py::none(), py::arg("pad") = py::none(),
        "Returns a copy of image with plain put back as a block at start, in the room of the "
        "block there (or room bytes); raises ruvo.Error when it does not fit.");
  m.def("max_packed_size", &ruvo::MaxPackedSize, py::arg("plain_size"),
        "The longest block that compressing plain_size bytes can give.");
}
