"""The failure messages the program can record, read out of its sources.

A message reaches set_error by one of a few routes: set_error("..."),
set_error_format("...", ...), a local fail("...") helper, fail_status(status,
"...", ...) (which adds ": %s", the status text: the firmware's words and number, or the
C library's words on Linux), the last argument
of expect_byte(..., "..."), a named char constant passed on one of those
routes (kTruncated), or a constexpr table made only of string literals (a
CoderMessages record, whose fields are handed to fail). Each literal found
on those routes is a message; %-conversions of the formatted ones become
wildcards."""

import collections
import os
import re

PROGRAM_DIRS = ("app", "commands", "create", "read", "format", "codec", "fs", "ground", "platform",
                "base")
SOURCE = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))

_LITERAL = r'"(?:[^"\\\n]|\\.)*"'
_LITERALS = rf"{_LITERAL}(?:\s*{_LITERAL})*"
_ARGUMENT = rf"({_LITERALS}|\w+)"
_FIRST_ARGUMENT = re.compile(rf"\b(?:set_error|set_error_format|fail|fail_format)\s*\(\s*{_ARGUMENT}\s*[,)]")
_STATUS_ARGUMENT = re.compile(rf"\bfail_status\s*\([^,;]*,\s*({_LITERALS})\s*[,)]")
_STATUS_SUFFIX = ": %s"
_LAST_ARGUMENT = re.compile(rf"\bexpect_byte\s*\([^;\"]*,\s*{_ARGUMENT}\s*\)")
_CHAR_CONSTANT = re.compile(rf"\bconstexpr\s+char\s+(\w+)\s*\[\s*\]\s*=\s*({_LITERALS})\s*;")
_TABLE = re.compile(rf"\bconstexpr\b[^=;{{}}]*=\s*\{{((?:\s*{_LITERALS}\s*,?)+)\s*\}}\s*;")
_CONVERSION = re.compile(r"%[-+ #0]*\d*(?:\.\d+)?(?:hh|h|ll|l|z|j|t)?([diouxXscp%])")
_WILDCARDS = {"d": r"-?\d+", "i": r"-?\d+", "u": r"\d+", "o": r"[0-7]+", "x": r"[0-9a-f]+",
              "X": r"[0-9A-F]+", "s": r".*", "c": r".", "p": r".*", "%": "%"}


def _strip_comments(text):
    """Comments out, string and character literals kept as they are."""
    pattern = re.compile(rf'//[^\n]*|/\*.*?\*/|{_LITERAL}|\'(?:[^\'\\\n]|\\.)*\'', re.S)
    return pattern.sub(lambda m: "" if m.group(0).startswith("/") else m.group(0), text)


def _join(literals):
    """The text of adjacent literals "a" "b", with the simple escapes undone."""
    parts = re.findall(_LITERAL, literals)
    text = "".join(part[1:-1] for part in parts)
    return re.sub(r'\\(["\\])', r"\1", text)


def _source_files(root):
    for directory in PROGRAM_DIRS:
        for dirpath, _, filenames in os.walk(os.path.join(root, directory)):
            for name in sorted(filenames):
                if name.endswith((".cpp", ".h")):
                    yield os.path.join(dirpath, name)


def message_origins(root=SOURCE):
    """{message text as written, conversions unexpanded: the program
    directories (read, codec, ...) whose sources record it}."""
    origins = collections.defaultdict(set)
    names = collections.defaultdict(set)
    constants = {}
    for path in _source_files(root):
        part = os.path.relpath(path, root).split(os.sep)[0]
        with open(path, encoding="utf-8") as handle:
            text = _strip_comments(handle.read())
        for pattern in (_FIRST_ARGUMENT, _LAST_ARGUMENT):
            for m in pattern.finditer(text):
                argument = m.group(1)
                if argument.startswith('"'):
                    origins[_join(argument)].add(part)
                else:
                    names[argument].add(part)
        for m in _STATUS_ARGUMENT.finditer(text):
            origins[_join(m.group(1)) + _STATUS_SUFFIX].add(part)
        for m in _CHAR_CONSTANT.finditer(text):
            constants[m.group(1)] = _join(m.group(2))
        for m in _TABLE.finditer(text):
            for literal in re.findall(_LITERALS, m.group(1)):
                origins[_join(literal)].add(part)
    for name, parts in names.items():
        if name in constants:
            origins[constants[name]].update(parts)
    # A format of conversions alone ("%s: %s", fail_status joining a message
    # and its status) puts messages together and is none itself; nor is one
    # that adds where to a message ("%s, in %s").
    return {text: parts for text, parts in origins.items()
            if re.search(r"[A-Za-z]", _CONVERSION.sub("", text)) and not text.startswith("%s, ")}


def _pattern_of(text):
    out, last = [], 0
    for m in _CONVERSION.finditer(text):
        out.append(re.escape(text[last:m.start()]))
        out.append(_WILDCARDS[m.group(1)])
        last = m.end()
    out.append(re.escape(text[last:]))
    return "".join(out)


class KnownMessages:
    def __init__(self, root=SOURCE):
        self.origins = message_origins(root)
        self.texts = set(self.origins)
        self._patterns = [(re.compile(_pattern_of(text), re.S), text)
                          for text in sorted(self.texts)]

    def only_from(self, message, parts):
        """True when every known message that matches is recorded only in the
        given program directories."""
        found = [self.origins[text] for pattern, text in self._patterns
                 if pattern.fullmatch(message)]
        return bool(found) and all(origin <= set(parts) for origin in found)

    def matches(self, message):
        """True for a known message. A message is cut only when its record
        finds no memory for it, at the 247 bytes the record holds without
        any, so a message that long may also be the start of a known one."""
        if any(p.fullmatch(message) for p, _ in self._patterns):
            return True
        if len(message.encode("utf-8", "surrogateescape")) < 247:
            return False
        for text in self.texts:
            head = text.split("%", 1)[0]
            if text.startswith(message) or ("%" in text and head and message.startswith(head)):
                return True
        return False
