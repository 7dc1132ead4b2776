#!/usr/bin/python3
"""Independent reader and writer of the container layout, for interoperability
tests: Argon2id from python3-argon2, AES-256-CTR and HMAC-SHA256 from
python3-cryptography.

  container_ref.py encrypt PASSFILE IN OUT [T M P]
  container_ref.py decrypt PASSFILE IN OUT
"""
import hmac
import os
import struct
import sys

from argon2.low_level import Type, hash_secret_raw
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives import hmac as chmac
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

HEADER = struct.Struct("<H16sIII12s")  # 42 bytes


def derive(passphrase, salt, t, m, p):
    return hash_secret_raw(passphrase, salt, time_cost=t, memory_cost=m,
                           parallelism=p, hash_len=64, type=Type.ID, version=19)


def ctr(key, nonce, data):
    c = Cipher(algorithms.AES(key), modes.CTR(nonce + b"\0\0\0\0")).encryptor()
    return c.update(data) + c.finalize()


def mac(key, data):
    h = chmac.HMAC(key, hashes.SHA256())
    h.update(data)
    return h.finalize()


def encrypt(passphrase, plain, t, m, p):
    salt, nonce = os.urandom(16), os.urandom(12)
    key = derive(passphrase, salt, t, m, p)
    body = ctr(key[:32], nonce, plain)
    return HEADER.pack(2, salt, t, m, p, nonce) + body + mac(key[32:], body)


def decrypt(passphrase, data):
    if len(data) < 74:
        raise ValueError("too small")
    version, salt, t, m, p, nonce = HEADER.unpack_from(data)
    if version != 2:
        raise ValueError("version %d" % version)
    key = derive(passphrase, salt, t, m, p)
    body, tag = data[42:-32], data[-32:]
    if not hmac.compare_digest(mac(key[32:], body), tag):
        raise ValueError("bad mac")
    return ctr(key[:32], nonce, body)


def main(argv):
    cmd, passfile, src, dst = argv[1:5]
    passphrase = open(passfile, "rb").read()
    data = open(src, "rb").read()
    if cmd == "encrypt":
        t, m, p = (int(x) for x in argv[5:8]) if len(argv) >= 8 else (3, 524288, 1)
        out = encrypt(passphrase, data, t, m, p)
    else:
        try:
            out = decrypt(passphrase, data)
        except ValueError as e:
            print("decrypt failed: %s" % e, file=sys.stderr)
            return 1
    open(dst, "wb").write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
