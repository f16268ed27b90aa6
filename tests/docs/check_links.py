#!/usr/bin/env python3
"""The README is the front door to docs/: every relative link in README.md and
docs/*.md reaches a file of the repository and, with a #fragment, a heading
of that file (GitHub's anchors: lower case, punctuation but hyphens dropped,
spaces as hyphens); and every page in docs/ is linked from the README.

    check_links.py <source folder>
"""
import os
import re
import sys


def anchors(path):
    found = set()
    in_code = False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("```"):
                in_code = not in_code
            m = None if in_code else re.match(r"#+ (.*)", line)
            if m:
                slug = re.sub(r"[^\w\- ]", "", m.group(1).strip().lower()).replace(" ", "-")
                found.add(slug)
    return found


def links(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    # Indented blocks are code; a link is only written in prose.
    prose = "\n".join(l for l in text.split("\n") if not l.startswith("    "))
    return re.findall(r"\]\(([^)\s]+)\)", prose)


def main(source):
    source = os.path.abspath(source)
    pages = [os.path.join(source, "README.md")]
    docs = os.path.join(source, "docs")
    pages += sorted(os.path.join(docs, n) for n in os.listdir(docs) if n.endswith(".md"))
    faults = []
    reached = set()

    for page in pages:
        for link in links(page):
            if re.match(r"[a-z]+:", link):
                continue  # another site's address
            target, _, fragment = link.partition("#")
            path = os.path.normpath(os.path.join(os.path.dirname(page), target)) if target else page
            where = os.path.relpath(page, source)
            if not os.path.exists(path):
                faults.append(f"{where}: {link}: no such file")
                continue
            if page == pages[0]:
                reached.add(path)
            if fragment and path.endswith(".md") and fragment not in anchors(path):
                faults.append(f"{where}: {link}: no heading #{fragment} in {os.path.relpath(path, source)}")

    for page in pages[1:]:
        if page not in reached:
            faults.append(f"README.md: no link to {os.path.relpath(page, source)}")

    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
