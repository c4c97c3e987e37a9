#!/usr/bin/env python3
"""Holds the documents to the command line's definitions, as `fuelsim --help-definitions` prints
them (tab-separated lines: synopsis, option COMMAND NAME VALUE, alias OLDER COMMAND, environment
NAME).

  check_options.py man DEFINITIONS MANUAL_SOURCE MANUAL_TEXT
      The manual page: its SYNOPSIS (MANUAL_TEXT, the page as mandoc shows it) is the
      definitions' synopsis, word for word; every option of the program has an entry under
      OPTIONS and every option of a command one in that command's part of EXPERIMENTS (-h and
      --help: the synopsis's "fuelsim COMMAND -h|--help"), and each entry
      names an option the definitions have, with the name of its value; every variable of the
      environment has an entry under ENVIRONMENT.
  check_options.py markdown DEFINITIONS DOCUMENT...
      Markdown documents: every option of the program and of its commands is mentioned, and
      every option a document names (in a command line shown, an option table or a code span
      that starts with one) is one the definitions have, for the command it is given to, with
      the name of its value; a synopsis in a block of code (a line of the program's name, its
      command and arguments, then options in brackets) is the definitions' in full, or names
      the options [OPTION...].

Each fault is a line on standard output; the status is 1 when there is one.
"""
import re
import sys

PLACEHOLDER = re.compile(r"^[A-Z][A-Z0-9/:._-]*$")
OPTION = re.compile(r"^--?[A-Za-z][\w-]*$")


class Definitions:
    def __init__(self, path):
        self.synopses = []
        self.options = {}  # command -> {name: value name ('' for a flag)}
        self.aliases = {}  # older name -> command
        self.environment = []
        with open(path, encoding="utf-8") as f:
            for line in f:
                fields = line.rstrip("\n").split("\t")
                if fields[0] == "synopsis":
                    self.synopses.append(fields[1])
                elif fields[0] == "option":
                    self.options.setdefault(fields[1], {})[fields[2]] = fields[3]
                elif fields[0] == "alias":
                    self.aliases[fields[1]] = fields[2]
                elif fields[0] == "environment":
                    self.environment.append(fields[1])
        self.program = next(iter(self.options))  # the program's own come first
        self.commands = [c for c in self.options if c != self.program]

    def command_of(self, word):
        """The command a word of a command line names (its name or its older one), or None."""
        if word in self.commands:
            return word
        return self.aliases.get(word)

    def abbreviation(self, name):
        """The program's long option that NAME begins, when it begins only one."""
        matches = [o for o in self.options[self.program]
                   if o.startswith("--") and o.startswith(name) and len(name) > 2]
        return matches[0] if len(matches) == 1 else None


faults = []


def fault(text):
    faults.append(text)


def check_value(where, command, name, value, defs):
    wanted = defs.options[command][name]
    if value is not None and wanted and value.upper() != wanted.upper():
        fault(f"{where}: {name} of {command} takes {wanted}, not {value}")


def squeezed(text):
    return re.sub(r"\s+", "", text).lower()


# ---- the manual page ---------------------------------------------------------------------------

def roff_text(line):
    """A line of roff as plain words: macro names, quotes and font changes dropped."""
    line = re.sub(r"^\.[A-Z]{1,2}\s*", "", line)
    line = line.replace("\\-", "-").replace('"', "")
    return re.sub(r"\\f[BIRP]", "", line)


def option_tokens(text):
    """The options named in a piece of text, each with the word after it."""
    words = re.split(r"[\s,\[\]|]+", text)
    found = []
    for i, w in enumerate(words):
        name = w.split("=")[0]
        if OPTION.match(name):
            found.append((name, words[i + 1] if i + 1 < len(words) else None))
    return found


def check_man(defs, source_path, text_path):
    with open(text_path, encoding="utf-8") as f:
        shown = f.read().splitlines()
    # The SYNOPSIS as shown: an entry starts with the program's name, and a long one goes on
    # on the lines after it.
    entries, inside = [], False
    for line in shown:
        if re.match(r"^[A-Z]", line):
            inside = line.strip() == "SYNOPSIS"
            continue
        if inside and line.strip():
            if line.strip().startswith(defs.program + " ") or line.strip() == defs.program:
                entries.append(line.strip())
            elif entries:
                entries[-1] += " " + line.strip()
    if [squeezed(e) for e in entries] != [squeezed(s) for s in defs.synopses]:
        fault("the manual page's SYNOPSIS is not the command line's:\n  " +
              "\n  ".join(entries) + "\nbut\n  " + "\n  ".join(defs.synopses))

    # The entries (.TP and the line after it) of OPTIONS, of batch's list and of ENVIRONMENT.
    with open(source_path, encoding="utf-8") as f:
        source = f.read().splitlines()
    section, command, nested = None, None, False
    described = {c: set() for c in defs.options}
    variables = set()
    for i, line in enumerate(source):
        if line.startswith(".SH "):
            section, command, nested = line[4:].strip().strip('"'), None, False
            continue
        if line.startswith(".RS"):
            nested = True
        elif line.startswith(".RE"):
            nested = False
        if line != ".TP" or i + 1 >= len(source):
            continue
        tag = roff_text(source[i + 1])
        if section == "OPTIONS":
            owner = defs.program
        elif section == "EXPERIMENTS" and not nested:
            command = defs.command_of(tag.split()[0]) if tag.split() else None
            if command is None:
                fault(f"the manual page's EXPERIMENTS has an entry for no command: {tag}")
                continue
            owner = command
        elif section == "EXPERIMENTS" and command is not None:
            owner = command
        elif section == "ENVIRONMENT":
            variables.add(tag.split()[0])
            continue
        else:
            continue
        for name, value in option_tokens(tag):
            if name not in defs.options[owner]:
                fault(f"the manual page describes {name} of {owner}, which has no such option")
                continue
            described[owner].add(name)
            check_value("the manual page", owner, name, value, defs)
    # A command's -h and --help are the synopsis's ("fuelsim command -h|--help").
    enders = set()
    for line in defs.synopses:
        if " COMMAND " in line:
            enders = {name for name, _ in option_tokens(line)}
    for command in [defs.program] + defs.commands:
        for name in defs.options.get(command, {}):
            if name not in described[command] and (command == defs.program or name not in enders):
                fault(f"the manual page has no entry for {name} of {command}")
    for v in defs.environment:
        if v not in variables:
            fault(f"the manual page's ENVIRONMENT has no entry for {v}")
    for v in sorted(variables):
        if v.startswith(defs.program.upper() + "_") and v not in defs.environment:
            fault(f"the manual page's ENVIRONMENT describes {v}, which the program does not read")


# ---- Markdown documents --------------------------------------------------------------------------

def command_lines(text):
    """The program's command lines in a piece of code: the words after its name, up to the end
    of the shell command."""
    for m in re.finditer(r"(?:^|[\s/(])fuelsim\s+(.*)", text):
        yield re.split(r"\s(?:[|;&>#]|:::)|&&", " " + m.group(1))[0].split()


def synopsis_head(line):
    """The words of a synopsis before its options: the program's name, its command and the
    command's arguments."""
    words = line.split()
    for i, w in enumerate(words):
        if w.startswith("[-") or w.startswith("-") or w in ("[OPTION...]", "[OPTION…]"):
            return words[:i]
    return words


def check_synopsis(where, line, defs):
    """A line of code that is a synopsis of the program or of a command."""
    line = line.strip()
    if not line.startswith(defs.program) or "[" not in line:
        return
    head = synopsis_head(line)
    same = [s for s in defs.synopses if synopsis_head(s) == head]
    if not same:
        return
    rest = line.split()[len(head):]
    if rest in (["[OPTION...]"], ["[OPTION…]"]):
        return
    if not any(squeezed(line) == squeezed(s) for s in same):
        fault(f"{where}: the synopsis '{line}' is not the command line's: '{same[0]}'")


def check_markdown(defs, paths):
    mentioned = {c: set() for c in defs.options}
    anywhere = set()

    def given(where, command, words):
        """The options in the words of a command line given to COMMAND ('*': any command)."""
        for i, word in enumerate(words):
            word = word.strip("[]()`")
            if word == "--":
                return
            for part in word.split("|"):
                name = part.split("=")[0]
                if not OPTION.match(name):
                    continue
                value = words[i + 1].strip("[]()`").rstrip(".…") if i + 1 < len(words) else None
                owners = defs.commands if command == "*" else [command]
                for owner in owners:
                    if name not in defs.options[owner]:
                        fault(f"{where}: {name} is not an option of {owner}")
                        continue
                    mentioned[owner].add(name)
                    if value is not None and PLACEHOLDER.match(value):
                        check_value(where, owner, name, value, defs)

    def bare(where, name):
        """An option named on its own: one of any command, an older name or an abbreviation."""
        name = name.split("=")[0]
        known = any(name in opts for opts in defs.options.values())
        if not (known or name in defs.aliases or defs.abbreviation(name)):
            fault(f"{where}: {name} is no option of the program or of its commands")
        anywhere.add(name)

    def line_of(words, where):
        if not words:
            return
        command = defs.command_of(words[0])
        if command is not None:
            mentioned[command].update(n for n, c in defs.aliases.items() if c == command)
            given(where, command, words[1:])
        elif words[0] == "COMMAND":
            given(where, "*", words[1:])
        else:
            given(where, defs.program, words)

    for path in paths:
        with open(path, encoding="utf-8") as f:
            lines = f.read().splitlines()
        context, fenced = None, False
        for n, line in enumerate(lines, 1):
            where = f"{path}:{n}"
            if line.startswith("```"):
                fenced = not fenced
                continue
            if fenced or line.startswith("    "):
                check_synopsis(where, line, defs)
                for words in command_lines(line):
                    line_of(words, where)
                continue
            if line.startswith("#"):
                context = None
                for words in command_lines(line.replace("`", " ")):
                    context = defs.command_of(words[0]) if words else None
            spans = re.findall(r"`([^`]+)`", line)
            cell = re.match(r"^\|\s*`(--?[A-Za-z][^`]*)`\s*\|", line)
            for span in spans:
                if cell and span == cell.group(1):
                    words = span.split()
                    if context is not None:
                        given(where, context, words)
                    else:
                        bare(where, words[0])
                    continue
                for words in command_lines(span):
                    line_of(words, where)
                first = span.split()[0] if span.split() else ""
                if re.match(r"^(--[a-z][\w-]*|-[A-Za-z])$", first.split("=")[0]):
                    bare(where, first)

    for command, options in defs.options.items():
        for name in options:
            if name not in mentioned[command] and name not in anywhere:
                fault(f"{' and '.join(paths)} mention no {name} of {command}")
    for older in defs.aliases:
        if not any(older in m for m in mentioned.values()) and older not in anywhere:
            fault(f"{' and '.join(paths)} mention no {older}")


def main(argv):
    if len(argv) >= 4 and argv[1] == "man" and len(argv) == 5:
        check_man(Definitions(argv[2]), argv[3], argv[4])
    elif len(argv) >= 4 and argv[1] == "markdown":
        check_markdown(Definitions(argv[2]), argv[3:])
    else:
        sys.exit(__doc__)
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
