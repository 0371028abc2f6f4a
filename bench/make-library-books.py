#!/usr/bin/env python3
"""Writes the sources of a library of books for bench/library-search.sh.

Usage: make-library-books.py OUT BOOKS MB_PER_BOOK WORD

Each book OUT/bookNNN/ gets a settings file (book.settings) and a site
(site/book/pageNNNN.htm, about 12 KB each, MB_PER_BOOK of page text in
all): paragraphs of real English prose, runs of words taken at random
places from Debian's Python documentation (its reStructuredText sources),
with a little markup. WORD is planted in a few pages of a few books, so
that a search for it has a known, small answer. Prints how many pages hold
WORD. Deterministic (fixed seed).
"""
import glob
import html
import os
import random
import sys

out, books, mb_per_book, word = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
sources = sorted(glob.glob("/usr/share/doc/python3-doc/html/_sources/**/*.txt", recursive=True))
words = []
for path in sources:
    with open(path, encoding="utf-8", errors="replace") as source:
        words.extend(w for w in source.read().split() if w.isascii() and w.isprintable())
if len(words) < 100000:
    sys.exit("make-library-books.py: too few words in the Python documentation's sources")

rng = random.Random(25)
page_bytes = 12000
pages_per_book = max(1, int(mb_per_book * 1e6 / page_bytes))
planted = 0
for number in range(books):
    folder = os.path.join(out, "book%03d" % number)
    site = os.path.join(folder, "site", "book")
    os.makedirs(site, exist_ok=True)
    names = []
    for page in range(pages_per_book):
        title = " ".join(words[rng.randrange(len(words) - 5) :][:4])
        parts = ["<html><head><title>%s</title></head><body>\n<h1>%s</h1>\n"
                 % (html.escape(title), html.escape(title))]
        size = 0
        while size < page_bytes:
            at = rng.randrange(len(words) - 200)
            run = words[at : at + rng.randrange(40, 160)]
            if rng.random() < 0.3:
                i = rng.randrange(len(run))
                run[i] = "<b>%s</b>" % html.escape(run[i])
                text = " ".join(html.escape(w) if not w.startswith("<b>") else w for w in run)
            else:
                text = html.escape(" ".join(run))
            parts.append("<p>%s</p>\n" % text)
            size += len(text) + 8
        # The planted word: in pages 7, 107, 207 of every 25th book.
        if number % 25 == 3 and page % 100 == 7:
            parts.insert(2, "<p>Here the %s appears once.</p>\n" % word)
            planted += 1
        parts.append("</body></html>\n")
        name = "page%04d.htm" % page
        names.append(name)
        with open(os.path.join(site, name), "w", encoding="ascii", errors="replace") as page_file:
            page_file.write("".join(parts))
    with open(os.path.join(folder, "book.settings"), "w") as settings:
        settings.write("DefaultSearchMark=*\n")
        settings.write("BookId=%016X\n" % (0x5151000000000000 + number))
        settings.write("AboutText=Benchmark book %d\n" % number)
        for name in names[:1]:
            settings.write("File=book/%s\n" % name)
print(planted)
