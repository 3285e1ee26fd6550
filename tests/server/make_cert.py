#!/usr/bin/python3
"""Test certificates for the loopback servers, made fresh for every test run.

  make_cert.py ca     --out DIR --name NAME
  make_cert.py server --out DIR --name NAME --ca CA --hosts localhost,127.0.0.1
  (both take --days N, the validity; 2 by default)

Writes DIR/NAME.crt and DIR/NAME.key (PEM; the key unencrypted, mode 0600).
Host names that parse as IP addresses become IP subject alternative names.
"""
import argparse
import datetime
import ipaddress
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID


def write(out, name, cert, key):
    with open(os.path.join(out, name + ".crt"), "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    path = os.path.join(out, name + ".key")
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "wb") as f:
        f.write(key.private_bytes(serialization.Encoding.PEM,
                                  serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))


def load(out, name):
    with open(os.path.join(out, name + ".crt"), "rb") as f:
        cert = x509.load_pem_x509_certificate(f.read())
    with open(os.path.join(out, name + ".key"), "rb") as f:
        key = serialization.load_pem_private_key(f.read(), password=None)
    return cert, key


def builder(subject, issuer, public_key, days=2):
    now = datetime.datetime.utcnow()
    return (x509.CertificateBuilder()
            .subject_name(subject).issuer_name(issuer).public_key(public_key)
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(hours=1))
            .not_valid_after(now + datetime.timedelta(days=days)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=["ca", "server"])
    parser.add_argument("--out", required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--ca")
    parser.add_argument("--hosts", default="")
    parser.add_argument("--days", type=int, default=2)
    args = parser.parse_args()

    key = ec.generate_private_key(ec.SECP256R1())
    if args.kind == "ca":
        name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Test CA " + args.name)])
        cert = (builder(name, name, key.public_key(), args.days)
                .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
                .add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False),
                               critical=True)
                .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), critical=False)
                .sign(key, hashes.SHA256()))
    else:
        if not args.ca:
            parser.error("server certificates need --ca")
        ca_cert, ca_key = load(args.out, args.ca)
        hosts = [h for h in args.hosts.split(",") if h]
        names = []
        for host in hosts:
            try:
                names.append(x509.IPAddress(ipaddress.ip_address(host)))
            except ValueError:
                names.append(x509.DNSName(host))
        subject = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, hosts[0] if hosts else args.name)])
        b = (builder(subject, ca_cert.subject, key.public_key(), args.days)
             .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
             .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), critical=False)
             .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(ca_key.public_key()),
                            critical=False))
        if names:
            b = b.add_extension(x509.SubjectAlternativeName(names), critical=False)
        cert = b.sign(ca_key, hashes.SHA256())
    write(args.out, args.name, cert, key)
    return 0


if __name__ == "__main__":
    sys.exit(main())
