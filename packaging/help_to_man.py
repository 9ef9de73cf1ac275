#!/usr/bin/env python3
"""trbdaq.1 from trbdaq's help data (trbdaq --json --help on standard input),
so that the manual page says what the program's own help says.

    trbdaq --json --help | help_to_man.py DATE > trbdaq.1
"""
import json
import sys


def roff(text):
    """Text safe in a roff line: backslashes and leading dots or quotes."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    lines = []
    for line in text.split("\n"):
        if line.startswith((".", "'")):
            line = "\\&" + line
        lines.append(line)
    return "\n".join(lines)


def options(out, entries):
    for option in entries:
        spelled = ["-" + option["short"]] if option.get("short") else []
        spelled.append("--" + option["name"])
        names = ", ".join(f"\\fB{roff(n)}\\fR" for n in spelled)
        value = option.get("value")
        if value:
            names += f" \\fI{roff(value)}\\fR"
        out.append(f".TP\n{names}\n{roff(option.get('help', ''))}")


def main():
    date = sys.argv[1] if len(sys.argv) > 1 else ""
    help = json.load(sys.stdin)
    out = [
        f'.TH TRBDAQ 1 "{date}" "trbdaq {help["version"]}" "User Commands"',
        ".SH NAME",
        f"trbdaq \\- {roff(help['summary'][0].lower() + help['summary'][1:].rstrip('.'))}",
        ".SH SYNOPSIS",
        ".B trbdaq",
        "[\\fIGLOBAL OPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGUMENTS\\fR] [\\fIOPTIONS\\fR]",
        ".SH DESCRIPTION",
        roff(help["summary"]),
        "The cards are reached through the machine service, which the library starts"
        " when none runs.",
        ".SH GLOBAL OPTIONS",
    ]
    options(out, help["global_options"])
    out.append(".SH COMMANDS")
    for command in help["commands"]:
        out.append(f".SS {roff(command['name'])}")
        out.append(".nf")
        out.append(f"trbdaq {roff(command['usage'])}")
        out.append(".fi")
        out.append(".PP")
        out.append(roff(command["summary"]))
        if command["options"]:
            options(out, command["options"])
    out.append(".SH COMMON OPTIONS")
    out.append("Options every command takes.")
    options(out, help["common_options"])
    out.append(".SH NOTES")
    for note in help["notes"]:
        out.append(".PP")
        out.append(".nf")
        out.append(roff(note.rstrip("\n")))
        out.append(".fi")
    out.append(".SH SEE ALSO")
    out.append("The README of the TRB driver package; \\fBtrbsimd\\fR(8).")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
