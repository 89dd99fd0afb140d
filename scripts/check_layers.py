#!/usr/bin/env python3
"""Checks the arrows between the stages of the assembler library and between the top libraries.

asm-core/src is laid out in folders by stage, ground first, in the order the
STAGES of asm-core/CMakeLists.txt give. A source may include headers of its own
folder and of the folders before it, and `fast` may also see `passes`
(besides the few arrows listed in KNOWN_INCLUDES, with their reason); a
source of asm-core/src outside these folders is reported too. Across the repository, a source of one top library may include
only its own headers and those of the libraries its CMake target links:
asm-core's sources only those it names itself, the other libraries also those
that come through the libraries they name (a PUBLIC link passes them on).
Tests may also use the TEST_DEPS.

Each offending `#include` is printed as FILE:LINE with the arrow it makes, then
the count; the exit status is 1 when there is any.

With --libs DIR the check reads the built stage libraries instead
(DIR/libasm_core_<stage>.a, through `nm`): a stage that calls a function or
reads a variable defined only in a later stage is an upward arrow the
includes may hide (a declaration written by hand), and a linker reading
static libraries does not always refuse it.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

# Arrows allowed beside "same folder or an earlier one".
EXTRA_SEES = {"fast": {"passes"}}
# Upward arrows known and kept, each with its reason: the include expansion
# ends a file where the lexer ends its input (a NUL or Ctrl-Z outside
# strings and comments), and tells a GET of a file from a GET label by the
# keyword tables. Both belong to the lexer, which needs the include scan in
# turn; they stay until the keyword tables come from the instruction table.
KNOWN_INCLUDES = {
    ("asm-core/src/source/includes.cpp", "asm-core/src/parse/lexer.hpp"),
    ("asm-core/src/source/include_lines.cpp", "asm-core/src/parse/keywords.hpp"),
}
KNOWN_CALLS = {
    ("source", "parse"): ("asm_core::next_token(", "asm_core::new_lexer_state(",
                          "asm_core::is_instruction_mnemonic(", "asm_core::is_directive_name(",
                          "asm_core::upper_name_32("),
}

CORE = "asm-core"
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".inc")
SKIP_DIRS = {".git", "build"}


def core_folder(rel, stages):
    """The stage folder of a path under asm-core/src or asm-core/tests, or None.

    `rel` is relative to the repository root.
    """
    if not rel.startswith(CORE + "/"):
        return None
    parts = rel[len(CORE) + 1:].split("/")
    if len(parts) >= 3 and parts[0] in ("src", "tests") and parts[1] in stages:
        return parts[1]
    return None


def may_see(stages, folder, target):
    if target == folder or target in EXTRA_SEES.get(folder, ()):
        return True
    return stages.index(target) < stages.index(folder)


def cmake_targets(root):
    """{top folder: (target name, set of targets its library may use,
    set its tests may use, list of its stages)}.

    Reads the re_rov_library(...) call in each top folder's CMakeLists.txt
    (DEPS, TEST_DEPS for the tests, STAGES) and any target_link_libraries of
    that target.
    """
    found = {}
    for top in sorted(os.listdir(root)):
        path = os.path.join(root, top, "CMakeLists.txt")
        if top in SKIP_DIRS or not os.path.isfile(path):
            continue
        with open(path, encoding="utf-8") as f:
            text = re.sub(r"#[^\n]*", "", f.read())
        call = re.search(r"re_rov_library\s*\(([^)]*)\)", text)
        if not call:
            continue
        words = call.group(1).split()
        name, deps, test_deps, stages, key = words[0], set(), set(), [], None
        for word in words[1:]:
            if word in ("DEPS", "TEST_DEPS", "TEST_SHARDS", "STAGES"):
                key = word
            elif key == "DEPS":
                deps.add(word)
            elif key == "TEST_DEPS":
                test_deps.add(word)
            elif key == "STAGES":
                stages.append(word)
        for link in re.finditer(r"target_link_libraries\s*\(\s*" + re.escape(name) + r"\b([^)]*)\)", text):
            deps.update(w for w in link.group(1).split() if w not in ("PUBLIC", "PRIVATE", "INTERFACE"))
        found[top] = (name, deps, test_deps, stages)
    return found


def core_stages(root):
    return cmake_targets(root).get(CORE, (None, None, None, []))[3]


def walk_sources(root, tops):
    for top in tops:
        for sub in ("src", "tests"):
            base = os.path.join(root, top, sub)
            for dirpath, dirnames, filenames in os.walk(base):
                dirnames[:] = sorted(d for d in dirnames if d not in SKIP_DIRS)
                for name in sorted(filenames):
                    if name.endswith(SOURCE_SUFFIXES):
                        full = os.path.join(dirpath, name)
                        yield os.path.relpath(full, root).replace(os.sep, "/")


def check(root, with_tests=False):
    """Returns (layer arrows, library arrows): lists of (file, line, text)."""
    libraries = cmake_targets(root)
    stages = libraries.get(CORE, (None, None, None, []))[3]
    names = {top: lib[0] for top, lib in libraries.items()}
    # Every library but asm-core may also use what its dependencies link.
    by_name = {lib[0]: lib for lib in libraries.values()}

    def closure(start):
        seen, todo = set(), list(start)
        while todo:
            dep = todo.pop()
            if dep not in seen:
                seen.add(dep)
                todo.extend(by_name.get(dep, (None, set(), set(), []))[1])
        return seen

    for top, (name, deps, test_deps, own_stages) in list(libraries.items()):
        if top != CORE:
            libraries[top] = (name, closure(deps), closure(deps | test_deps), own_stages)
    layer_faults, library_faults = [], []
    for rel in walk_sources(root, sorted(libraries)):
        top, kind = rel.split("/")[:2]
        _, deps, test_deps, _ = libraries[top]
        allowed = deps | (test_deps | {names[top]} if kind == "tests" else set())
        folder = core_folder(rel, stages) if top == CORE and (kind == "src" or with_tests) else None
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                target_top = target.split("/", 1)[0]
                if target_top in names and target_top != top and names[target_top] not in allowed:
                    library_faults.append((rel, number, f"{top} -> {target_top}: {target} "
                                           f"({names[top]} does not list {names[target_top]})"))
                if folder is None or not target.startswith(CORE + "/src/"):
                    continue
                target_folder = core_folder(target, stages)
                if target_folder is None:
                    layer_faults.append((rel, number, f"{folder} -> ?: {target} (in no stage folder)"))
                elif not may_see(stages, folder, target_folder) and (rel, target) not in KNOWN_INCLUDES:
                    layer_faults.append((rel, number, f"{folder} -> {target_folder}: {target}"))
    return layer_faults, library_faults


def loose_sources(root):
    """Sources of asm-core/src outside every stage folder."""
    stages = core_stages(root)
    return [rel for rel in walk_sources(root, [CORE])
            if rel.startswith(CORE + "/src/") and core_folder(rel, stages) is None]


def archive_symbols(nm, path):
    """({member: set of undefined symbols}, {defined symbol}) of a static library."""
    out = subprocess.run([nm, "-g", path], check=True, text=True, stdout=subprocess.PIPE).stdout
    undefined, defined, member = {}, set(), None
    for line in out.splitlines():
        if line.endswith(":") and " " not in line:
            member = line[:-1]
            undefined.setdefault(member, set())
            continue
        fields = line.split()
        if len(fields) == 2 and fields[0] == "U":
            undefined.setdefault(member, set()).add(fields[1])
        elif len(fields) == 3 and fields[1] in "TDBRVWGSiu":
            defined.add(fields[2])
    return undefined, defined


def demangle(names):
    """The readable forms of mangled names, in the same order (as they are without c++filt)."""
    try:
        out = subprocess.run(["c++filt"], input="\n".join(names), check=True, text=True,
                             stdout=subprocess.PIPE).stdout.splitlines()
        return out if len(out) == len(names) else names
    except (OSError, subprocess.CalledProcessError):
        return names


def check_libraries(stages, lib_dir, nm="nm"):
    """Upward arrows between built stage libraries: [(library, member, text)]."""
    tables = {}
    for stage in stages:
        path = os.path.join(lib_dir, f"lib{CORE.replace('-', '_')}_{stage}.a")
        if not os.path.isfile(path):
            raise SystemExit(f"{path}: no such library (build the assembler library first)")
        tables[stage] = archive_symbols(nm, path)
    faults = []
    for stage in stages:
        for member, names in sorted(tables[stage][0].items()):
            for name in sorted(names):
                for later in stages[stages.index(stage) + 1:]:
                    if name in tables[later][1] and not may_see(stages, stage, later):
                        faults.append((stage, member, later, name))
                        break
    readable = demangle([f[3] for f in faults])
    return [(f"lib{CORE.replace('-', '_')}_{stage}.a", member, f"{stage} -> {later}: {text}")
            for (stage, member, later, _), text in zip(faults, readable)
            if not text.startswith(KNOWN_CALLS.get((stage, later), ()))]


def self_test():
    """Builds a small tree in a temporary folder and checks what is found."""
    files = {
        "CMakeLists.txt": "",
        "fs/CMakeLists.txt": "re_rov_library(fs)\n",
        "fs/src/file.hpp": "",
        "host/CMakeLists.txt": "re_rov_library(host DEPS fs)\n",
        "host/src/clock.hpp": '#include "fs/src/file.hpp"\n',
        # fs comes to ar through host's link.
        "ar/CMakeLists.txt": "re_rov_library(ar DEPS host)\n",
        "ar/src/archive.cpp": '#include "fs/src/file.hpp"\n#include "asm-core/src/util/hash.hpp"\n',
        "asm-core/CMakeLists.txt": ("# re_rov_library(wrong)\nre_rov_library(asm_core DEPS fs TEST_DEPS host\n"
                                    "  STAGES util parse passes fast hetero driver)\n"),
        "asm-core/src/util/hash.hpp": '#include "fs/src/file.hpp"\n',
        "asm-core/src/parse/lexer.cpp": ('#include "asm-core/src/util/hash.hpp"\n'
                                         '#include "asm-core/src/passes/state.hpp"\n'
                                         '#include "host/src/clock.hpp"\n'),
        "asm-core/src/passes/state.hpp": '#include "asm-core/src/fast/memo.hpp"\n',
        "asm-core/src/fast/memo.hpp": '#include "asm-core/src/passes/state.hpp"\n',
        "asm-core/src/driver/run.cpp": ('#include "asm-core/src/hetero/host.hpp"\n'
                                        '  #  include "asm-core/src/loose.hpp"\n'),
        "asm-core/src/hetero/host.hpp": "",
        "asm-core/src/loose.hpp": "",
        "asm-core/tests/parse/lexer_test.cpp": ('#include "asm-core/src/driver/run.hpp"\n'
                                                '#include "host/src/clock.hpp"\n'),
        # What `nm -g` prints of three stage libraries, and an nm that prints it.
        "libs/libasm_core_util.a.nm": "hash.o:\n0000 T _Z4hashv\n         U _Z5stateh\n",
        "libs/libasm_core_passes.a.nm": ("state.o:\n0000 T _Z5stateh\n0010 W _Z4weakv\n"
                                         "         U _Z4memov\n         U _Z4hashv\n"),
        "libs/libasm_core_fast.a.nm": "memo.o:\n0000 T _Z4memov\n         U _Z5stateh\n",
        "libs/nm": '#!/bin/sh\ncat "$2.nm"\n',
    }
    expected_layers = [
        ("asm-core/src/driver/run.cpp", 2, "driver -> ?: asm-core/src/loose.hpp (in no stage folder)"),
        ("asm-core/src/parse/lexer.cpp", 2, "parse -> passes: asm-core/src/passes/state.hpp"),
        ("asm-core/src/passes/state.hpp", 1, "passes -> fast: asm-core/src/fast/memo.hpp"),
    ]
    expected_libraries = [
        ("ar/src/archive.cpp", 2, "ar -> asm-core: asm-core/src/util/hash.hpp (ar does not list asm_core)"),
        ("asm-core/src/parse/lexer.cpp", 3,
         "asm-core -> host: host/src/clock.hpp (asm_core does not list host)"),
    ]
    failures = []
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        layers, libraries = check(root)
        if layers != expected_layers:
            failures.append(f"layer arrows: {layers}")
        if libraries != expected_libraries:
            failures.append(f"library arrows: {libraries}")
        layers, _ = check(root, with_tests=True)
        if ("asm-core/tests/parse/lexer_test.cpp", 1,
                "parse -> driver: asm-core/src/driver/run.hpp") not in layers:
            failures.append(f"tests not checked: {layers}")
        libs = os.path.join(root, "libs")
        for stage in ("util", "passes", "fast"):
            open(os.path.join(libs, f"libasm_core_{stage}.a"), "w").close()
        os.chmod(os.path.join(libs, "nm"), 0o755)
        arrows = check_libraries(["util", "passes", "fast"], libs, os.path.join(libs, "nm"))
        if [(lib, member, text.split(":")[0]) for lib, member, text in arrows] != [
                ("libasm_core_util.a", "hash.o", "util -> passes"),
                ("libasm_core_passes.a", "state.o", "passes -> fast")]:
            failures.append(f"library arrows of built stages: {arrows}")
        if loose_sources(root) != ["asm-core/src/loose.hpp"]:
            failures.append(f"loose: {loose_sources(root)}")
    for failure in failures:
        print("self-test failed:", failure)
    print("self-test", "failed" if failures else "passed")
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     epilog=__doc__.split("\n\n", 1)[1],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                        help="repository root (default: the folder above scripts/)")
    parser.add_argument("--tests", action="store_true",
                        help="also check asm-core/tests/<folder>/ against the same order")
    parser.add_argument("--libs", metavar="DIR",
                        help="check the built stage libraries in DIR instead of the includes")
    parser.add_argument("--self-test", action="store_true", help="check the checker on a small tree and exit")
    args = parser.parse_args()
    if args.self_test:
        return self_test()

    if args.libs:
        arrows = check_libraries(core_stages(args.root), args.libs)
        for lib, member, text in arrows:
            print(f"{lib}({member}): {text}")
        print(f"{len(arrows)} upward reference(s) between the built stages")
        return 1 if arrows else 0

    status = 0
    loose = loose_sources(args.root)
    for rel in loose:
        print(f"{rel}: in no stage folder")
    layers, libraries = check(args.root, args.tests)
    for rel, number, text in layers + libraries:
        print(f"{rel}:{number}: {text}")
    print(f"{len(layers)} upward include(s), {len(libraries)} include(s) of an unlisted library, "
          f"{len(loose)} source(s) outside the stage folders")
    if layers or libraries or loose:
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
