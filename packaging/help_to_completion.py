#!/usr/bin/env python3
"""Bash completion of trbdaq from its help data (trbdaq --json --help on
standard input): the commands, and each command's options with the global
and common ones.

    trbdaq --json --help | help_to_completion.py > trbdaq
"""
import json
import shlex
import sys


def option_names(option):
    """--name and -s of an option."""
    found = ["--" + option["name"]]
    if option.get("short"):
        found.append("-" + option["short"])
    return found


def names(entries):
    return sorted({n for option in entries for n in option_names(option)})


def main():
    help = json.load(sys.stdin)
    common = names(help["common_options"])
    # Global options that take a value: the word after them is no command.
    valued = "|".join(sorted(n for o in help["global_options"] if o.get("value")
                             for n in option_names(o))) or "--"
    lines = [
        "# bash completion for trbdaq (generated from trbdaq's help)",
        "_trbdaq() {",
        "  local cur=${COMP_WORDS[COMP_CWORD]} command= i",
        "  for ((i = 1; i < COMP_CWORD; i++)); do",
        f"    case ${{COMP_WORDS[i]}} in {valued}) ((i++)) ;; -*) ;;"
        " *) command=${COMP_WORDS[i]}; break ;; esac",
        "  done",
        "  local words",
        "  case $command in",
        "    '') words=" + shlex.quote(" ".join(
            [c["name"] for c in help["commands"]] + names(help["global_options"]))) + " ;;",
    ]
    commands = " ".join(c["name"] for c in help["commands"])
    for command in help["commands"]:
        if command["name"] == "help":
            lines.append(f"    help) words={shlex.quote(commands)} ;;")
            continue
        options = sorted(set(names(command["options"]) + common))
        lines.append(f"    {shlex.quote(command['name'])}) words="
                     f"{shlex.quote(' '.join(options))} ;;")
    lines += [
        "    *) words= ;;",
        "  esac",
        '  COMPREPLY=($(compgen -W "$words" -- "$cur"))',
        "}",
        "complete -F _trbdaq trbdaq",
    ]
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
