#!/usr/bin/python3
"""Resolves "base<TAB>reference" lines from stdin with urllib.parse.urljoin,
one result per line on stdout: a peer to compare address resolution with."""
import sys
from urllib.parse import urljoin

for ligne in sys.stdin.read().split("\n"):
    if ligne:
        base, reference = ligne.split("\t", 1)
        print(urljoin(base, reference))
