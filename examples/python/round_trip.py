"""Compresses a text, puts the block into an image between fill bytes, decodes it from
its start address and scans the image, through the Python module of an installed ruvo."""
import ruvo

text = b"".join(b"line %d: a packed block ends with an end marker\n" % i for i in range(40))
block = ruvo.compress(text)
print("plain %d packed %d" % (len(text), len(block)))

image = b"\xff" * 100 + block + b"\xff" * 100
plain, info = ruvo.decompress(image, start=100)
print("start $%08X end $%08X packed %d plain %d, same bytes: %s"
      % (info["start"], info["end"], info["packed"], info["plain"],
         "yes" if plain == text else "no"))

for b in ruvo.scan(image):
    print("found at $%08X: packed %d plain %d crc32 %08x %s"
          % (b["start"], b["packed"], b["plain"], b["crc32"],
             "identical" if b["identical"] else b["reason"]))

try:
    ruvo.decompress(image, start=0)
except ruvo.Error as e:
    print("at 0:", e)
