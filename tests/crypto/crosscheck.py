#!/usr/bin/python3
"""An independent implementation of the player's encryption formats, written from their
description with Debian's python3-cryptography and python3-argon2, run against ondrel-cli in
both directions: what the tool writes is read here, and what is written here the tool reads.
A drift of the formats on both sides at once cannot pass.

Usage: crosscheck.py ONDREL_CLI WORK_FOLDER   (exit 0 when every check holds)
"""
import base64
import hashlib
import hmac
import json
import os
import secrets
import subprocess
import sys

from argon2.low_level import Type, hash_secret_raw
from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

CLI, WORK = sys.argv[1], sys.argv[2]
PASSWORD = "  correct horse – батарея 電池  "  # trimmed before use, like the player does
SALT = secrets.token_bytes(16)
SALT_B64 = base64.b64encode(SALT).decode()
failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


def hkdf(key, label):
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=None, info=label.encode()).derive(key)


master = hash_secret_raw(PASSWORD.strip().encode(), SALT, time_cost=3, memory_cost=65536, parallelism=1,
                         hash_len=32, type=Type.ID, version=19)
index_key, meta_key, file_key = (hkdf(master, l) for l in ("ondrel:index:v1", "ondrel:meta:v1", "ondrel:file:v1"))


def cli(*args, password=PASSWORD):
    return subprocess.run([CLI, *args], input=(password + "\n").encode(), capture_output=True)


def metadata_json(path, title, artist, fmt, duration):
    return json.dumps({"v": 1, "relative_path": path, "title": title, "artist": artist, "format": fmt,
                       "duration_ms": duration}, ensure_ascii=False, separators=(",", ":")).encode()


def path(name):
    return os.path.join(WORK, name)


audio = secrets.token_bytes(3 * 1024 * 1024 + 12345)
with open(path("track.flac"), "wb") as f:
    f.write(audio)
content_id = hmac.new(index_key, audio, hashlib.sha256).hexdigest()

# Content identifier.
run = cli("content-id", "--salt", SALT_B64, path("track.flac"))
check(run.returncode == 0 and run.stdout.decode().strip() == content_id, "content-id equals HMAC-SHA-256 under indexKey")

# Blob written by the tool, read here.
run = cli("encrypt-blob", "--salt", SALT_B64, "--content-id", content_id, path("track.flac"), path("ours.nvb"))
check(run.returncode == 0, "encrypt-blob succeeds")
blob = open(path("ours.nvb"), "rb").read()
check(blob[:4] == b"NVB2" and blob[4] == 1 and blob[5] == 12 and blob[18] == 16 and len(blob) == len(audio) + 35,
      "blob header: NVB2, version 1, nonce 12, tag 16, 35 bytes")
blob_key = hkdf(file_key, "file:" + content_id)
try:
    clear = AESGCM(blob_key).decrypt(blob[6:18], blob[35:] + blob[19:35], None)
    check(clear == audio, "our blob decrypts here to the file")
except InvalidTag:
    check(False, "our blob decrypts here (tag)")

# Blob written here, read by the tool; then forged copies of it.
nonce = secrets.token_bytes(12)
sealed = AESGCM(blob_key).encrypt(nonce, audio, None)
theirs = b"NVB2" + bytes([1, 12]) + nonce + bytes([16]) + sealed[-16:] + sealed[:-16]
open(path("theirs.nvb"), "wb").write(theirs)
run = cli("decrypt-blob", "--salt", SALT_B64, "--content-id", content_id.upper(), path("theirs.nvb"), path("out/t.flac"))
check(run.returncode == 0 and open(path("out/t.flac"), "rb").read() == audio, "their blob decrypts in the tool")

forgeries = {
    "flipped ciphertext": theirs[:1000] + bytes([theirs[1000] ^ 1]) + theirs[1001:],
    "flipped tag": theirs[:20] + bytes([theirs[20] ^ 1]) + theirs[21:],
    "truncated": theirs[:-1],
    "oversized": theirs + b"\0",
    "version 2": theirs[:4] + b"\x02" + theirs[5:],
    "nonce length 13": theirs[:5] + b"\x0d" + theirs[6:],
}
for name, forged in forgeries.items():
    open(path("forged.nvb"), "wb").write(forged)
    run = cli("decrypt-blob", "--salt", SALT_B64, "--content-id", content_id, path("forged.nvb"), path("forged/t.flac"))
    check(run.returncode == 1 and not os.path.exists(path("forged")) and run.stderr,
          "forged blob (%s): exit 1, a message, no output and no folder" % name)
run = cli("decrypt-blob", "--salt", SALT_B64, "--content-id", content_id, path("theirs.nvb"), path("out/t.flac"),
          password="wrong password")
check(run.returncode == 1 and open(path("out/t.flac"), "rb").read() == audio,
      "wrong password: exit 1 and the earlier output untouched")
leftovers = [n for d, _, files in os.walk(WORK) for n in files if n.startswith("ondrel_e2ee_")]
check(not leftovers, "no temporary files left: %s" % leftovers)

# Playlist names, both ways.
name = "Ночной джаз \"live\" – 夜"
pn_key = hkdf(meta_key, "playlist-name:pl-42")
nonce = secrets.token_bytes(12)
text = "enc:v1:%s:%s" % (base64.urlsafe_b64encode(nonce).decode(),
                        base64.urlsafe_b64encode(AESGCM(pn_key).encrypt(nonce, name.encode(), None)).decode())
run = cli("decrypt-name", "--salt", SALT_B64, "--playlist-uid", "pl-42", text)
check(run.returncode == 0 and run.stdout.decode().rstrip("\n") == name, "their name decrypts in the tool")
run = cli("encrypt-name", "--salt", SALT_B64, "--playlist-uid", "pl-42", name)
parts = run.stdout.decode().strip().split(":")
ok = run.returncode == 0 and parts[:2] == ["enc", "v1"] and len(parts) == 4 and len(parts[2]) == 16
try:
    ok = ok and AESGCM(pn_key).decrypt(base64.urlsafe_b64decode(parts[2]), base64.urlsafe_b64decode(parts[3]),
                                       None).decode() == name
except (InvalidTag, ValueError):
    ok = False
check(ok, "our name decrypts here")

# Track metadata, both ways; the clear JSON is compared byte for byte with Python's compact form.
record = ("Jazz/\"Blue\" \\ Train/ночь\t\x01\x7f.mp3", "Blue Train", None, "mp3", 215000)
expected = metadata_json(*record)
tm_key = hkdf(meta_key, "track-meta:tr-7")
nonce = secrets.token_bytes(12)
sealed = AESGCM(tm_key).encrypt(nonce, expected, None)
run = cli("decrypt-metadata", "--salt", SALT_B64, "--track-uid", "tr-7", base64.b64encode(sealed).decode(),
          base64.b64encode(nonce).decode())
check(run.returncode == 0 and run.stdout.rstrip(b"\n") == expected, "their metadata decrypts in the tool, same JSON")
run = cli("encrypt-metadata", "--salt", SALT_B64, "--track-uid", "tr-7", expected.decode())
ok = run.returncode == 0
try:
    answer = json.loads(run.stdout)
    clear = AESGCM(tm_key).decrypt(base64.b64decode(answer["metadata_nonce"], validate=True),
                                   base64.b64decode(answer["metadata_ciphertext"], validate=True), None)
    ok = ok and clear == expected
except (InvalidTag, ValueError, KeyError):
    ok = False
check(ok, "our metadata decrypts here to the same JSON bytes")
run = cli("decrypt-metadata", "--salt", SALT_B64, "--track-uid", "tr-8", base64.b64encode(sealed).decode(),
          base64.b64encode(nonce).decode())
check(run.returncode == 1 and not run.stdout, "metadata under another track uid: exit 1, no output")

sys.exit(1 if failures else 0)
