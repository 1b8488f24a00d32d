"""A tree whose names go beyond ASCII (Latin accents, Greek, CJK, a
character beyond the BMP and emoji, which are surrogate pairs in the
archive's UTF-16), and the lines tarnel l gives for its archive."""

TREE = {
    "intl/": None,
    "intl/Cr\u00e8me br\u00fbl\u00e9e.txt": b"latin\n",
    "intl/na\u00efvet\u00e9/": None,
    "intl/na\u00efvet\u00e9/\u00dcberordner/\u00e9t\u00e9.log": b"deep\n",
    "intl/\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac.txt": b"greek\n",
    "intl/\u65e5\u672c\u8a9e\u306e\u30d5\u30a1\u30a4\u30eb.txt": b"cjk\n",
    "intl/\u76ee\u5f55/\U00020000 ext-b.txt": b"",
    "intl/emoji \U0001F600.txt": b"emoji\n",
    "intl/\U0001F30D/": None,
}

# The walk's order: each directory, then its children sorted by bytes.
LISTED = [
    "D            - intl/",
    "F            6 intl/Cr\u00e8me br\u00fbl\u00e9e.txt",
    "F            6 intl/emoji \U0001F600.txt",
    "D            - intl/na\u00efvet\u00e9/",
    "D            - intl/na\u00efvet\u00e9/\u00dcberordner/",
    "F            5 intl/na\u00efvet\u00e9/\u00dcberordner/\u00e9t\u00e9.log",
    "F            6 intl/\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac.txt",
    "F            4 intl/\u65e5\u672c\u8a9e\u306e\u30d5\u30a1\u30a4\u30eb.txt",
    "D            - intl/\u76ee\u5f55/",
    "F            0 intl/\u76ee\u5f55/\U00020000 ext-b.txt",
    "D            - intl/\U0001F30D/",
]
