"""Packed blocks: compress, decompress, and find and replace blocks in images.

A packed block is an LZ77-family form made of flag bytes, literal bytes and 16-bit
code words, with no header, that ends with an end marker inside its own codes. A
block can start at any address of a larger file (an image), so the functions that
read one take the image and a start address.

compress(data, optimal=False) -- Compress data into one packed block.
decompress(data, start=0, max_plain=DEFAULT_MAX_PLAIN) -- Decode the block at start.
scan(data, min_plain=16, all=False, *, from_=0, to=None, max_plain=..., threads=0)
    -- List the blocks in an image.
verify(image, start, plain=None) -- Compare a block with its plain bytes compressed again.
insert(image, plain, start, room=None, pad=None) -- Put plain back as the block at start.
max_packed_size(plain_size) -- The longest block plain_size bytes can give.

Every function takes any bytes-like object (bytes, bytearray, memoryview, array, mmap),
reads it in place, and releases the GIL while it works. What a call cannot do raises
ruvo.Error, a ValueError with the message of the ruvo command-line tool; a number out
of its range raises ValueError.
"""
from ._ruvo import (DEFAULT_MAX_PLAIN, Error, __version__, compress, decompress, insert,
                    max_packed_size, scan, verify)

__all__ = ["DEFAULT_MAX_PLAIN", "Error", "compress", "decompress", "insert",
           "max_packed_size", "scan", "verify"]
