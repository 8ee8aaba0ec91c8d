"""The Windows download's manual: the user's guides given, one after the other,
as plain text. Of the third-level sections only those for Windows are kept;
paragraphs that point at or name other documents, which the download does not
carry, and pictures are left out; links become their text, emphasis and code
marks go, and headings are underlined.

    manual_text.py GUIDE.md... > MANUAL
"""

import re
import sys

UNDERLINE = {1: "=", 2: "-"}
LINK = re.compile(r"\[([^\]]*)\]\(([^)]*)\)")
# A document of the source, linked or named.
MARKDOWN_FILE = re.compile(r"\.md\b")


def windows_sections(lines):
    skip = False
    for line in lines:
        if line.startswith("### "):
            skip = not line.startswith("### Windows")
            if skip:
                continue
        elif line.startswith(("# ", "## ")):
            skip = False
        if not skip:
            yield line


def paragraphs(lines):
    paragraph = []
    for line in lines:
        if line.strip():
            paragraph.append(line)
        elif paragraph:
            yield paragraph
            paragraph = []
    if paragraph:
        yield paragraph


def plain(paragraph):
    text = "\n".join(paragraph)
    heading = re.match(r"(#+) (.*)", text)
    if heading:
        title = heading.group(2)
        mark = UNDERLINE.get(len(heading.group(1)))
        return title + ("\n" + mark * len(title) if mark else "")
    text = LINK.sub(r"\1", text)
    return text.replace("**", "").replace("`", "")


def main():
    guides = []
    for path in sys.argv[1:]:
        with open(path, encoding="utf-8") as guide:
            lines = guide.read().splitlines()
        texts = ["\n".join(paragraph) for paragraph in paragraphs(windows_sections(lines))]
        kept = [text.split("\n") for text in texts
                if not MARKDOWN_FILE.search(text)
                and not any(target.endswith(".png") for _, target in LINK.findall(text))]
        guides.append("\n\n".join(plain(paragraph) for paragraph in kept))
    sys.stdout.write("\n\n\n".join(guides) + "\n")


main()
