#!/usr/bin/python3
"""Prints the comments of a PDF as qpdf reads them: "PAGE SUBTYPE" for each annotation of each
page's Annots, in order, that is not a Popup, Link or Widget (the rows the comments pane lists
under "Pages"). With --count KIND: the number of annotations of that subtype instead.

Usage: comment_rows.py FILE [--count SUBTYPE]
"""
import json
import subprocess
import sys


def annotations(path):
    out = subprocess.run(['qpdf', '--json=2', path], capture_output=True, timeout=120).stdout
    data = json.loads(out)
    objects = data['qpdf'][1]

    def value(ref):
        if isinstance(ref, str) and ('obj:' + ref) in objects:
            return objects['obj:' + ref].get('value')
        return ref

    for number, page in enumerate(data['pages'], start=1):
        page_dict = value(page['object'])
        annots = value(page_dict.get('/Annots')) if isinstance(page_dict, dict) else None
        if not isinstance(annots, list):
            continue
        for a in annots:
            a = value(a)
            if isinstance(a, dict) and isinstance(a.get('/Subtype'), str):
                yield number, a['/Subtype'][1:]


def main():
    path = sys.argv[1]
    if len(sys.argv) > 3 and sys.argv[2] == '--count':
        print(sum(1 for _, s in annotations(path) if s == sys.argv[3]))
        return
    for number, subtype in annotations(path):
        if subtype not in ('Popup', 'Link', 'Widget'):
            print(number, subtype)


if __name__ == '__main__':
    main()
