#!/usr/bin/env python3
"""Reference hyphenation for the tests: Liang's pattern algorithm as TeX applies it,
written directly from TeX pattern files.

Usage: liang.py FILE... < words
Reads the \\patterns{...} and \\hyphenation{...} blocks of every FILE in order (a later
exception for the same word replaces an earlier one), then for each word on standard input
prints "word values" where values has one digit per gap between two letters of the word:
the largest pattern value at that gap (or 1/0 from an exception). Every inner gap is
reported (left and right minimum of one letter).
"""
import re
import sys


def load(paths):
    patterns = {}
    exceptions = {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            text = "\n".join(line.split("%", 1)[0] for line in f.read().split("\n"))
        for block in re.findall(r"\\patterns\{(.*?)\}", text, re.S):
            for tok in block.split():
                letters = "".join(ch for ch in tok if not ch.isdigit())
                values = [0] * (len(letters) + 1)
                k = 0
                for ch in tok:
                    if ch.isdigit():
                        values[k] = int(ch)
                    else:
                        k += 1
                old = patterns.get(letters)
                if old:
                    values = [max(a, b) for a, b in zip(old, values)]
                patterns[letters] = values
        for block in re.findall(r"\\hyphenation\{(.*?)\}", text, re.S):
            for tok in block.split():
                word = tok.replace("-", "")
                values = [0] * (len(word) + 1)
                k = 0
                for ch in tok:
                    if ch == "-":
                        values[k] = 1
                    else:
                        k += 1
                exceptions[word.lower()] = values
    return patterns, exceptions


def hyphenate(word, patterns, exceptions):
    word = word.lower()
    if word in exceptions:
        values = exceptions[word]
        return values[1:len(word)]
    key = "." + word + "."
    values = [0] * (len(key) + 1)
    for start in range(len(key)):
        for end in range(start + 1, len(key) + 1):
            p = patterns.get(key[start:end])
            if p:
                for k, v in enumerate(p):
                    values[start + k] = max(values[start + k], v)
    # values[j] is the gap before key letter j; word letter i (0-based) is key letter i + 1.
    return values[2:len(word) + 1]


def main():
    patterns, exceptions = load(sys.argv[1:])
    for line in sys.stdin:
        word = line.strip()
        if word:
            print(word, "".join(str(v) for v in hyphenate(word, patterns, exceptions)))


if __name__ == "__main__":
    main()
