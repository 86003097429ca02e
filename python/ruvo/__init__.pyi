# The types of the module ruvo, for editors and type checkers.
from typing import NotRequired, Optional, TypedDict, Union
from array import array
from mmap import mmap


__version__: str
DEFAULT_MAX_PLAIN: int

BytesLike = Union[bytes, bytearray, memoryview, array, mmap]

class Error(ValueError): ...

class DecodeInfo(TypedDict):
    start: int
    end: int
    packed: int
    plain: int

class Block(TypedDict):
    start: int
    end: int
    packed: int
    plain: int
    identical: bool
    crc32: int
    score: NotRequired[int]
    reason: NotRequired[str]

class VerifyResult(TypedDict):
    identical: bool
    block_size: int
    new_size: int
    first_diff: int
    same_plain: bool

def compress(data: BytesLike, optimal: bool = False) -> bytes: ...
def decompress(data: BytesLike, start: int = 0,
               max_plain: int = ...) -> tuple[bytes, DecodeInfo]: ...
def scan(data: BytesLike, min_plain: int = 16, all: bool = False, *, from_: int = 0,
         to: Optional[int] = None, max_plain: int = ..., threads: int = 0) -> list[Block]: ...
def verify(image: BytesLike, start: int, plain: Optional[BytesLike] = None) -> VerifyResult: ...
def insert(image: BytesLike, plain: BytesLike, start: int, room: Optional[int] = None,
           pad: Optional[int] = None) -> bytes: ...
def max_packed_size(plain_size: int) -> int: ...
