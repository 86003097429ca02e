// The Python module `ruvo`: the library's C++ face for Python scripts.
//
// Inputs are any bytes-like objects (bytes, bytearray, memoryview, array, mmap), read in
// place through the buffer protocol: the buffer is requested while the GIL is held and
// kept for the whole call, and it must be one-dimensional and contiguous. The work runs
// with the GIL released, so several threads can compress, decode and scan at once;
// results become Python objects only after the GIL is back. Errors are ruvo.Error (a
// ValueError) with the same one-line messages as the command-line tool; a number out of
// its range is a ValueError that says which range.
//
// It is built as ruvo._ruvo inside the package ruvo (python/ruvo/), which brings its
// names in and carries the type stub and the py.typed marker for type checkers.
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

// The most plain bytes a decode gives unless max_plain says otherwise: the bound of the
// command-line tool (and of the scan), against a crafted block that expands without end.
constexpr std::uint64_t DefaultMaxPlain = std::uint64_t(1) << 30;

// A whole number argument in [0, most], else ValueError with a sentence (pybind's own
// conversion would give a TypeError that lists every overload).
std::uint64_t Count(const py::int_& value, const char* name, std::uint64_t most = UINT64_MAX) {
  // Negative numbers and numbers past 64 bits both come back as an error here.
  const unsigned long long result = PyLong_AsUnsignedLongLong(value.ptr());
  const bool inRange = !PyErr_Occurred() && result <= most;
  PyErr_Clear();
  if (!inRange)
    throw py::value_error(std::string(name) + " must be a whole number from 0 to " +
                          std::to_string(most) + ", not " + py::repr(value).cast<std::string>());
  return result;
}

std::optional<std::uint64_t> CountOrNone(const std::optional<py::int_>& value, const char* name,
                                         std::uint64_t most = UINT64_MAX) {
  if (!value) return std::nullopt;
  return Count(*value, name, most);
}

// "N bytes" as the command-line tool writes a bound.
std::string SizeText(std::uint64_t n) {
  for (const auto& [shift, unit] : {std::pair{30, "G"}, std::pair{20, "M"}, std::pair{10, "K"}})
    if (n != 0 && n % (std::uint64_t(1) << shift) == 0) return std::to_string(n >> shift) + unit;
  return std::to_string(n);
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

py::tuple Decompress(const py::buffer& data, const py::int_& startArg, const py::int_& maxArg) {
  const std::uint64_t start = Count(startArg, "start");
  const std::uint64_t maxPlain = Count(maxArg, "max_plain");
  const TInput input = InputOf(data, "data");
  ruvo::TBytes plain;
  ruvo::TDecodeInfo info;
  {
    py::gil_scoped_release release;
    info = ruvo::Decompress(input.View, start, plain, maxPlain);
  }
  if (info.Error == ruvo::TError::NoRoom)
    throw TRuvoError("the block at " + ruvo::Address(start) + " decodes to more than " +
                     std::to_string(maxPlain) + " bytes, the bound set by max_plain (default " +
                     SizeText(DefaultMaxPlain) + ")");
  if (info.Error != ruvo::TError::None)
    throw TRuvoError(DecodeMessage(info.Error, start, input.View.size()));
  py::dict d;
  d["start"] = info.Start;
  d["end"] = info.End;
  d["packed"] = info.Packed;
  d["plain"] = info.Plain;
  return py::make_tuple(BytesOf(plain), d);
}

py::list Scan(const py::buffer& data, const py::int_& minPlain, bool all, const py::int_& from,
              const std::optional<py::int_>& to, const py::int_& maxPlain,
              const py::int_& threads) {
  ruvo::TScanOptions options;
  options.MinPlain = Count(minPlain, "min_plain");
  options.All = all;
  options.From = Count(from, "from_");
  options.To = CountOrNone(to, "to").value_or(UINT64_MAX);
  options.MaxPlain = Count(maxPlain, "max_plain");
  options.Threads = static_cast<unsigned>(Count(threads, "threads", 1024));
  const TInput input = InputOf(data, "data");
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

py::dict Verify(const py::buffer& image, const py::int_& startArg,
                const std::optional<py::buffer>& plain) {
  const std::uint64_t start = Count(startArg, "start");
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

py::bytes Insert(const py::buffer& image, const py::buffer& plain, const py::int_& start,
                 const std::optional<py::int_>& room, const std::optional<py::int_>& pad) {
  const TInput imageIn = InputOf(image, "image");
  const TInput plainIn = InputOf(plain, "plain");
  ruvo::TInsertOptions options;
  options.Start = Count(start, "start");
  options.Room = CountOrNone(room, "room");
  if (const auto byte = CountOrNone(pad, "pad", 255))
    options.Pad = static_cast<std::uint8_t>(*byte);
  ruvo::TInsertResult r;
  {
    py::gil_scoped_release release;
    r = ruvo::Insert(imageIn.View, plainIn.View, options);
  }
  if (r.Error != ruvo::TError::None) throw TRuvoError(r.Message);
  return BytesOf(r.Image);
}

std::uint64_t MaxPackedSizeOf(const py::int_& plainSize) {
  return ruvo::MaxPackedSize(Count(plainSize, "plain_size"));
}

} // namespace

PYBIND11_MODULE(_ruvo, m) {
  m.doc() = "The compiled part of the module ruvo; import ruvo instead.";
  py::object error = py::register_exception<TRuvoError>(m, "Error", PyExc_ValueError);
  error.attr("__module__") = "ruvo";
  error.attr("__doc__") =
      "What a call of ruvo could not do: no well-formed block at the start address, a block "
      "over the max_plain bound, new data that does not fit its room. The message is the "
      "one-line message of the ruvo command-line tool. A subclass of ValueError.";
  m.attr("__version__") = ruvo::Version();
  m.attr("DEFAULT_MAX_PLAIN") = DefaultMaxPlain;

  m.def("compress", &Compress, py::arg("data"), py::arg("optimal") = false,
        "Compress a bytes-like object into one packed block and return it as bytes.\n\n"
        "The exact block by default, the one this format's encoder has always written;\n"
        "optimal=True gives the smallest block the decoder turns back into data (for\n"
        "fitting new data into an old block's room; slower).");
  m.def("decompress", &Decompress, py::arg("data"), py::arg("start") = 0,
        py::arg("max_plain") = DefaultMaxPlain,
        "Decode the block that starts at data[start]; return (plain, info).\n\n"
        "plain is bytes; info is a dict with start, end (the last byte the decoder\n"
        "fetched), packed (the block's length) and plain (its plain length). Raises\n"
        "ruvo.Error when no well-formed block starts there, or when it decodes to more\n"
        "than max_plain bytes (default DEFAULT_MAX_PLAIN, 1 GiB, as `ruvo decompress`).");
  m.def("scan", &Scan, py::arg("data"), py::arg("min_plain") = 16, py::arg("all") = false,
        py::kw_only(), py::arg("from_") = 0, py::arg("to") = py::none(),
        py::arg("max_plain") = DefaultMaxPlain, py::arg("threads") = 0,
        "List the blocks in an image, as `ruvo scan` does, in order of start address.\n\n"
        "Each is a dict with the keys of `ruvo scan --json`: start, end, packed, plain,\n"
        "identical, crc32, and score and reason for one that is not identical. The\n"
        "options are those of `ruvo scan`: min_plain (--min-plain), all (--all), from_\n"
        "and to (--from, --to: start addresses from from_ up to, not including, to),\n"
        "max_plain (--max-plain) and threads (-j; 0: one per core).");
  m.def("verify", &Verify, py::arg("image"), py::arg("start"), py::arg("plain") = py::none(),
        "Compress plain (the block's own plain bytes by default) and compare it with the\n"
        "block at image[start], as `ruvo verify` does.\n\n"
        "Returns a dict: identical, block_size, new_size, first_diff, same_plain.");
  m.def("insert", &Insert, py::arg("image"), py::arg("plain"), py::arg("start"),
        py::arg("room") = py::none(), py::arg("pad") = py::none(),
        "Return a copy of image with plain put back as a block at start, as `ruvo insert`.\n\n"
        "The block takes the room of the block there (or room bytes): the exact block\n"
        "when it fits, else the smallest; pad (0-255) fills the rest of the room. Raises\n"
        "ruvo.Error when it does not fit.");
  m.def("max_packed_size", &MaxPackedSizeOf, py::arg("plain_size"),
        "The longest block that compressing plain_size bytes can give.");
}
