#!/usr/bin/python3
"""Writes porter_stems.tsv: English words and their Porter stems as the algorithm's reference
implementation gives them (the variant with its author's departures from the paper: "bli" to
"ble", "logi" to "log", words under three letters unchanged).

Reference: NLTK's PorterStemmer in MARTIN_EXTENSIONS mode (Debian package python3-nltk).
Words: the standard examples of the algorithm's paper, then every 15th lower-case word of the
Debian word list /usr/share/dict/words (package wamerican), in the list's order.
Run from this folder with Debian's python3: /usr/bin/python3 make_porter_stems.py
"""
import re

from nltk.stem.porter import PorterStemmer

PAPER = """caresses ponies ties caress cats feed agreed plastered bled motoring sing conflated
troubled sized hopping tanned falling hissing fizzed failing filing happy sky relational
conditional rational valenci hesitanci digitizer conformabli radicalli differentli vileli
analogousli vietnamization predication operator feudalism decisiveness hopefulness callousness
formaliti sensitiviti sensibiliti triplicate formative formalize electriciti electrical hopeful
goodness revival allowance inference airliner gyroscopic adjustable defensible irritant
replacement adjustment dependent adoption homologou communism activate angulariti homologous
effective bowdlerize probate rate cease controll roll generalization generalizations
oscillators archaeology is as at be by""".split()

stemmer = PorterStemmer(mode=PorterStemmer.MARTIN_EXTENSIONS)
words = list(dict.fromkeys(PAPER))
with open("/usr/share/dict/words", encoding="utf-8") as f:
    plain = [w.strip() for w in f if re.fullmatch(r"[a-z]+", w.strip())]
seen = set(words)
for w in plain[::15]:
    if w not in seen:
        seen.add(w)
        words.append(w)

with open("porter_stems.tsv", "w", encoding="ascii") as out:
    out.write("# word<TAB>stem, made by make_porter_stems.py\n")
    for w in words:
        out.write(f"{w}\t{stemmer.stem(w)}\n")
print(len(words), "words")
