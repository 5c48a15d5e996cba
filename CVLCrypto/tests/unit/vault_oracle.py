#!/usr/bin/python3
"""Independent writer and reader of the vault file and sealed records, for interop tests.

Usage (hex on stdin and stdout):
  vault_oracle.py argon2 PASSWORD_HEX SALT_HEX OPS MEM LENGTH
  vault_oracle.py seal PASSWORD_HEX OPS MEM          < plaintext  > file
  vault_oracle.py open PASSWORD_HEX                  < file       > plaintext
  vault_oracle.py record-seal MASTER_HEX T V         < plaintext  > sealed
  vault_oracle.py record-open MASTER_HEX T V         < sealed     > plaintext
"""
import os
import struct
import sys
import unicodedata

from argon2.low_level import Type, hash_secret_raw
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

MAGIC = b"CORVEL\x1a\x0a"


def argon2id(password, salt, ops, mem, length):
    # libsodium takes memory in bytes, the reference implementation in KiB.
    return hash_secret_raw(password, salt, time_cost=ops, memory_cost=mem // 1024,
                           parallelism=1, hash_len=length, type=Type.ID, version=19)


def password_bytes(password_hex):
    text = bytes.fromhex(password_hex).decode("utf-8")
    return unicodedata.normalize("NFC", text).encode("utf-8")


def seal(password, ops, mem, plaintext):
    salt, nonce = os.urandom(16), os.urandom(12)
    header = MAGIC + struct.pack(">HBBQQ", 1, 1, 1, ops, mem) + salt + nonce + struct.pack(">Q", len(plaintext))
    key = argon2id(password, salt, ops, mem, 32)
    return header + ChaCha20Poly1305(key).encrypt(nonce, plaintext, header)


def open_file(password, data):
    header = data[:64]
    if header[:8] != MAGIC:
        raise SystemExit("not a vault file")
    version, kdf, cipher, ops, mem = struct.unpack(">HBBQQ", header[8:28])
    if (version, kdf, cipher) != (1, 1, 1):
        raise SystemExit("unsupported")
    salt, nonce = header[28:44], header[44:56]
    (length,) = struct.unpack(">Q", header[56:64])
    if len(data) != length + 80:
        raise SystemExit("bad length")
    key = argon2id(password, salt, ops, mem, 32)
    return ChaCha20Poly1305(key).decrypt(nonce, data[64:], header)


def record_key(master):
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=None, info=b"GqwfxvXIG ktylyb x6").derive(master)


def associated_data(t, v):
    return b"CVL1" + struct.pack(">Q", v) + t.encode("utf-8")


def main():
    command, args = sys.argv[1], sys.argv[2:]
    data = bytes.fromhex(sys.stdin.read().strip())
    if command == "argon2":
        out = argon2id(bytes.fromhex(args[0]), bytes.fromhex(args[1]), int(args[2]), int(args[3]), int(args[4]))
    elif command == "seal":
        out = seal(password_bytes(args[0]), int(args[1]), int(args[2]), data)
    elif command == "open":
        out = open_file(password_bytes(args[0]), data)
    elif command == "record-seal":
        nonce = os.urandom(12)
        key = record_key(bytes.fromhex(args[0]))
        out = b"\x01" + nonce + ChaCha20Poly1305(key).encrypt(nonce, data, associated_data(args[1], int(args[2])))
    elif command == "record-open":
        key = record_key(bytes.fromhex(args[0]))
        out = ChaCha20Poly1305(key).decrypt(data[1:13], data[13:], associated_data(args[1], int(args[2])))
    else:
        raise SystemExit("unknown command")
    sys.stdout.write(out.hex())


if __name__ == "__main__":
    main()
