"""Tests of the Python module `ruvo`: round trips through every kind of bytes-like
input, the errors and their messages, scan against `ruvo scan --json`, verify, insert,
several threads at once, and 100 MB inputs read in place."""
import array
import json
import os
import random
import resource
import subprocess
import sys
import threading
import zlib

import pytest

import ruvo

WORDS = [b"packed ", b"block ", b"plain ", b"bytes ", b"scan ", b"image ", b"\x00\x01"]


def text(n, seed):
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < n:
        out += rng.choice(WORDS)
    return bytes(out[:n])


def end_of(start, packed):
    return start + ((packed + 1) & ~1) - 1


@pytest.mark.parametrize("size", [0, 1, 2, 17, 1000, 70000])
@pytest.mark.parametrize("optimal", [False, True])
@pytest.mark.parametrize("kind", ["bytes", "bytearray", "memoryview", "array"])
def test_round_trip(size, optimal, kind):
    plain = text(size, size)
    data = {"bytes": plain, "bytearray": bytearray(plain), "memoryview": memoryview(plain),
            "array": array.array("B", plain)}[kind]
    block = ruvo.compress(data, optimal=optimal)
    assert isinstance(block, bytes)
    assert len(block) <= ruvo.max_packed_size(size)
    back, info = ruvo.decompress(block)
    assert back == plain
    assert info == {"start": 0, "end": end_of(0, len(block)), "packed": len(block), "plain": size}


def test_max_packed_size_never_wraps():
    assert ruvo.max_packed_size(0) == 4
    assert ruvo.max_packed_size(2**64 - 1) == 2**64 - 1
    assert ruvo.max_packed_size(2**60) == 2**60 + (2**60 + 8) // 8 + 3


def test_optimal_is_never_larger_and_exact_is_the_same_every_time():
    plain = text(20000, 5)
    exact = ruvo.compress(plain)
    assert ruvo.compress(bytearray(plain)) == exact
    assert len(ruvo.compress(plain, optimal=True)) <= len(exact)


def test_decode_at_an_address_with_bytes_behind_the_block():
    block = ruvo.compress(text(999, 1))
    image = b"\xAA" * 33 + block + b"\x55" * 40
    plain, info = ruvo.decompress(image, start=33)
    assert plain == text(999, 1)
    assert info["start"] == 33 and info["packed"] == len(block)
    assert info["end"] == end_of(33, len(block))


def test_errors_carry_the_tools_messages():
    block = ruvo.compress(text(500, 2))
    assert issubclass(ruvo.Error, ValueError)
    cases = [
        (lambda: ruvo.decompress(block[: len(block) // 2]),
         "no well-formed packed block at $00000000: the packed block runs past the end of the data"),
        (lambda: ruvo.decompress(block, start=len(block)),
         "start address $%08X lies beyond the end of the data (%d bytes)" % (len(block), len(block))),
        (lambda: ruvo.verify(block[:10], 0),
         "no well-formed packed block at $00000000: the packed block runs past the end of the data"),
        (lambda: ruvo.insert(block, text(5000, 3), 0),
         None),  # a shortfall: checked below
    ]
    for call, message in cases:
        with pytest.raises(ruvo.Error) as caught:
            call()
        if message is not None:
            assert str(caught.value) == message
    with pytest.raises(ruvo.Error, match=r"^needs [0-9,]+ bytes, room is [0-9,]+: [0-9,]+ short$"):
        ruvo.insert(block, os.urandom(5000), 0)


@pytest.mark.parametrize("call, says", [
    (lambda: ruvo.decompress(b"", start=-1), "start must be a whole number from 0 to 18446744073709551615, not -1"),
    (lambda: ruvo.decompress(b"", start=2**64), "start must be a whole number from 0 to 18446744073709551615, not 18446744073709551616"),
    (lambda: ruvo.decompress(b"", max_plain=-5), "max_plain must be a whole number"),
    (lambda: ruvo.scan(b"", min_plain=-1), "min_plain must be a whole number"),
    (lambda: ruvo.scan(b"", threads=5000), "threads must be a whole number from 0 to 1024, not 5000"),
    (lambda: ruvo.scan(b"", from_=-1), "from_ must be"),
    (lambda: ruvo.scan(b"", to=-1), "to must be"),
    (lambda: ruvo.verify(b"", -3), "start must be"),
    (lambda: ruvo.insert(b"", b"", 0, room=-1), "room must be"),
    (lambda: ruvo.insert(b"", b"", 0, pad=256), "pad must be a whole number from 0 to 255, not 256"),
    (lambda: ruvo.max_packed_size(-1), "plain_size must be"),
])
def test_numbers_out_of_range_are_value_errors_that_say_so(call, says):
    with pytest.raises(ValueError) as caught:
        call()
    assert not isinstance(caught.value, ruvo.Error)
    assert str(caught.value).startswith(says)


def test_decompress_is_bounded_as_the_tool_is():
    block = ruvo.compress(bytes(300000))
    assert ruvo.DEFAULT_MAX_PLAIN == 1 << 30
    with pytest.raises(ruvo.Error, match=r"^the block at \$00000000 decodes to more than 299999 "
                                         r"bytes, the bound set by max_plain \(default 1G\)$"):
        ruvo.decompress(block, max_plain=299999)
    plain, info = ruvo.decompress(block, max_plain=300000)
    assert plain == bytes(300000) and info["plain"] == 300000


def test_the_module_documents_itself_and_its_stub_matches():
    """help(ruvo) lists every function, ruvo.Error says what it is, and the type stub
    names every function with the parameters the module takes."""
    import ast
    import inspect
    import pydoc
    assert ruvo.__doc__.startswith("Packed blocks")
    assert "ValueError" in ruvo.Error.__doc__ and ruvo.Error.__module__ == "ruvo"
    page = pydoc.render_doc(ruvo, renderer=pydoc.plaintext)
    stub = ast.parse(open(os.path.join(os.path.dirname(ruvo.__file__), "__init__.pyi")).read())
    stubbed = {f.name: f for f in stub.body if isinstance(f, ast.FunctionDef)}
    functions = [n for n in ruvo.__all__ if callable(getattr(ruvo, n)) and n != "Error"]
    assert sorted(stubbed) == sorted(functions)
    assert os.path.exists(os.path.join(os.path.dirname(ruvo.__file__), "py.typed"))
    for name in functions:
        doc = getattr(ruvo, name).__doc__
        assert name + "(" in ruvo.__doc__ and name + "(" in page
        # pybind11 opens each docstring with the signature: "name(a: T, b: T = x) -> R"
        signature = doc.splitlines()[0]
        taken = [p.split(":")[0].strip(" *") for p in
                 signature[signature.index("(") + 1:signature.rindex(") ->")].split(", ")]
        args = stubbed[name].args
        named = [a.arg for a in args.args + args.kwonlyargs]
        assert [t for t in taken if t] == named, name


@pytest.mark.parametrize("bad", [
    lambda b: memoryview(b)[::2],                     # not contiguous
    lambda b: memoryview(b).cast("B", (2, len(b) // 2)),  # two dimensions
])
def test_inputs_must_be_flat_and_contiguous(bad):
    with pytest.raises(TypeError, match="contiguous"):
        ruvo.compress(bad(bytes(64)))
    with pytest.raises(TypeError):
        ruvo.compress("text is no bytes")


def make_image():
    """Filler with an exact block at 1001, an optimal one (not identical) at 4000 and
    an exact one at 9001."""
    rng = random.Random(9)
    image = bytearray(rng.getrandbits(8) for _ in range(14000))
    plains = {1001: text(700, 11), 4000: text(3000, 12), 9001: text(1500, 13)}
    for start, plain in plains.items():
        block = ruvo.compress(plain, optimal=(start == 4000))
        image[start:start + len(block)] = block
    assert ruvo.compress(plains[4000], optimal=True) != ruvo.compress(plains[4000])
    return bytes(image), plains


def test_scan_finds_the_blocks_with_the_keys_of_the_tool(tmp_path):
    image, plains = make_image()
    blocks = ruvo.scan(image)
    assert [b["start"] for b in blocks] == [1001, 9001]
    for b in blocks:
        assert set(b) == {"start", "end", "packed", "plain", "identical", "crc32", "mode"}
        assert b["mode"] == "exact"
        assert b["identical"] and b["crc32"] == zlib.crc32(plains[b["start"]])
        assert b["plain"] == len(plains[b["start"]])
    everything = ruvo.scan(memoryview(image), min_plain=100, all=True, threads=2)
    foreign = [b for b in everything if b["start"] == 4000]
    assert len(foreign) == 1 and not foreign[0]["identical"]
    assert 0 <= foreign[0]["score"] <= 99 and foreign[0]["reason"]
    assert ruvo.scan(image, min_plain=1000) == [b for b in blocks if b["plain"] >= 1000]

    tool = os.environ.get("RUVO_TOOL")
    if tool:
        path = tmp_path / "image.bin"
        path.write_bytes(image)
        ranged = ruvo.scan(image, from_=2000, to=9002, max_plain=2000)
        assert [b["start"] for b in ranged] == [9001]
        for args, ours in ((["--min-plain", "100", "--all"], everything), ([], blocks),
                           (["--from", "2000", "--to", "9002", "--max-plain", "2000"], ranged)):
            listed = subprocess.run([tool, "scan", "--json", *args, str(path)], check=True,
                                    capture_output=True).stdout
            assert json.loads(listed)["blocks"] == ours


def test_verify():
    image, plains = make_image()
    assert ruvo.verify(image, 1001) == {"identical": True, "block_size": len(ruvo.compress(plains[1001])),
                                        "new_size": len(ruvo.compress(plains[1001])),
                                        "first_diff": len(ruvo.compress(plains[1001])),
                                        "same_plain": True}
    r = ruvo.verify(image, 4000)
    assert not r["identical"] and r["same_plain"] and r["new_size"] > r["block_size"]
    other = bytearray(plains[1001])
    other[300] ^= 1
    r = ruvo.verify(image, 1001, plain=other)
    assert not r["identical"] and not r["same_plain"] and r["first_diff"] < r["block_size"]


def test_insert_puts_the_block_back_in_its_room():
    image, plains = make_image()
    new_plain = plains[1001].replace(b"scan", b"SCAN")
    room = len(ruvo.compress(plains[1001]))
    new = ruvo.insert(image, new_plain, 1001, pad=0)
    assert len(new) == len(image)
    assert ruvo.decompress(new, 1001)[0] == new_plain
    used = ruvo.decompress(new, 1001)[1]["packed"]
    assert new[:1001] == image[:1001] and new[1001 + room:] == image[1001 + room:]
    assert new[1001 + used:1001 + room] == bytes(room - used)
    # An explicit room at a place without a block.
    block = ruvo.compress(b"abc" * 50)
    new = ruvo.insert(bytearray(image), b"abc" * 50, 20, room=len(block))
    assert new[20:20 + len(block)] == block
    with pytest.raises(ruvo.Error, match="runs past the end of the image"):
        ruvo.insert(image, b"abc", 13990, room=20)


def test_several_threads_at_once_get_the_right_results():
    inputs = [text(30000 + 1000 * i, 100 + i) for i in range(8)]
    expected = [ruvo.compress(p) for p in inputs]
    image, _ = make_image()
    expected_scan = ruvo.scan(image)
    results = {}
    errors = []

    def work(i):
        try:
            for _ in range(3):
                block = ruvo.compress(memoryview(inputs[i]))
                plain, _ = ruvo.decompress(block)
                assert block == expected[i] and plain == inputs[i]
                assert ruvo.scan(image, threads=1) == expected_scan
            results[i] = True
        except Exception as e:  # handed to the main thread
            errors.append(e)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors
    assert sorted(results) == list(range(8))


def test_the_gil_is_released_during_work():
    """Another Python thread keeps counting while a long compress runs."""
    data = text(4_000_000, 4)
    count = [0]
    stop = threading.Event()
    started = threading.Event()

    def counter():
        started.set()
        while not stop.is_set():
            count[0] += 1

    t = threading.Thread(target=counter)
    t.start()
    started.wait()
    before = count[0]
    ruvo.compress(data)
    during = count[0] - before
    stop.set()
    t.join()
    assert during > 1000


def test_100_mb_round_trip():
    data = bytes(range(250)) * 400_000
    block = ruvo.compress(memoryview(data))
    assert len(block) < len(data) // 20
    plain, info = ruvo.decompress(block)
    assert info["plain"] == len(data) and plain == data


def test_100_mb_image_is_read_in_place():
    """In a fresh process: decoding, verifying and scanning near the end of a 100 MB
    image adds far less than its size to the peak memory."""
    script = r"""
import resource, ruvo
image = bytearray(100_000_000)
block = ruvo.compress(b"in place " * 100)
image[-len(block):] = block
view = memoryview(image)
start = len(image) - len(block)
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
plain, info = ruvo.decompress(view, start)
assert plain == b"in place " * 100 and info["start"] == start
assert ruvo.verify(view[start - 1000:], 1000)["identical"]
assert [b["start"] for b in ruvo.scan(view[start - 5000:])] == [5000]
print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before)
"""
    out = subprocess.run([sys.executable, "-c", script], check=True, capture_output=True, text=True)
    grown_kib = int(out.stdout.strip())
    assert grown_kib < 20_000


def run_in_small_space(body, room_mb):
    """Runs body in a fresh process whose address space can grow by room_mb MB only;
    returns what it prints. A process killed by a signal (an abort) fails the test."""
    script = r"""
import resource, ruvo
def size_now():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024
limit = size_now() + %d * 1000 * 1000
resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
""" % room_mb + body
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    return out.stdout.strip()


def test_scan_threads_are_bounded_and_their_errors_are_exceptions():
    # Memory that runs out in a worker thread is MemoryError, as in one thread.
    out = run_in_small_space(r"""
ones = b"\xff" * (8 << 20)
try:
    ruvo.scan(ones, all=True, threads=2)
    print("no error")
except MemoryError:
    print("MemoryError")
""", 100)
    assert out == "MemoryError"

    # The most threads the tool takes, more than can start here: those that start do the
    # work (or, when they take all the room, the scan is MemoryError); the process goes on
    # either way.
    out = run_in_small_space(r"""
import random
rng = random.Random(5)
image = bytearray(rng.getrandbits(8) for _ in range(1 << 21))
block = ruvo.compress(b"bounded threads " * 100)
image[12345:12345 + len(block)] = block
expected = ruvo.scan(image, threads=1)
try:
    print("same" if ruvo.scan(image, threads=1024) == expected else "differs")
except MemoryError:
    print("MemoryError")
""", 200)
    assert out in ("same", "MemoryError")

    image, _ = make_image()
    assert ruvo.scan(image * 80, threads=1024) == ruvo.scan(image * 80, threads=1)
    # A count past the tool's own bound is a ValueError with a sentence, not an abort.
    with pytest.raises(ValueError, match="threads"):
        ruvo.scan(image, threads=60000)
