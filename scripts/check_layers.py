#!/usr/bin/env python3
"""Checks the include arrows of the assembler library and of the top libraries.

asm-core/src is laid out in folders by stage, ground first:

    util source model eval parse macro layout isa passes fast object report
    driver hetero

A source may include headers of its own folder and of the folders before it;
`fast` may also see `passes`; a source of
asm-core/src outside these folders is reported too. Across the repository, a
source of one top library may include only its own headers and those of the
libraries its CMake target links: asm-core's sources only those it names
itself, the other libraries also those that come through the libraries they
name (a PUBLIC link passes them on). Tests may also use the TEST_DEPS.

Each offending `#include` is printed as FILE:LINE with the arrow it makes, then
the count; the exit status is 1 when there is any.

The folder of a source is read from its path (asm-core/src/<folder>/...). On a
tree that is not laid out yet, --map names a file that assigns every source
its future path (see scripts/layout_map.txt): the check then reports the
arrows that the move would leave upward, without moving anything.
"""

import argparse
import os
import re
import sys
import tempfile

LAYERS = ["util", "source", "model", "eval", "parse", "macro", "layout", "isa",
          "passes", "fast", "object", "report", "driver", "hetero"]
# Arrows allowed beside "same folder or an earlier one".
EXTRA_SEES = {"fast": {"passes"}}

CORE = "asm-core"
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".cpp", ".hpp", ".h", ".inc")
SKIP_DIRS = {".git", "build"}


def read_map(path):
    """Reads `old new` stem pairs (relative to asm-core/, without suffix).

    Returns {old_stem: new_stem}. Blank lines and text after '#' are ignored.
    """
    mapping = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].split()
            if not line:
                continue
            if len(line) != 2:
                raise SystemExit(f"{path}:{number}: expected `old new`, found {' '.join(line)}")
            old, new = line
            if old in mapping:
                raise SystemExit(f"{path}:{number}: {old} is mapped twice")
            mapping[old] = new
    return mapping


def stem_of(rel):
    base, ext = os.path.splitext(rel)
    return base if ext in SOURCE_SUFFIXES else rel


def core_folder(rel, mapping):
    """The stage folder of a path under asm-core/src or asm-core/tests, or None.

    `rel` is relative to the repository root.
    """
    if not rel.startswith(CORE + "/"):
        return None
    inner = rel[len(CORE) + 1:]
    if mapping is not None:
        inner = mapping.get(stem_of(inner), stem_of(inner))
    parts = inner.split("/")
    if len(parts) >= 3 and parts[0] in ("src", "tests") and parts[1] in LAYERS:
        return parts[1]
    return None


def may_see(folder, target):
    if target == folder or target in EXTRA_SEES.get(folder, ()):
        return True
    return LAYERS.index(target) < LAYERS.index(folder)


def cmake_targets(root):
    """{top folder: (target name, set of targets its library may use)}.

    Reads the re_rov_library(...) call in each top folder's CMakeLists.txt
    (DEPS, and TEST_DEPS for the tests) and any target_link_libraries of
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
        name, deps, test_deps, key = words[0], set(), set(), None
        for word in words[1:]:
            if word in ("DEPS", "TEST_DEPS", "TEST_SHARDS"):
                key = word
            elif key == "DEPS":
                deps.add(word)
            elif key == "TEST_DEPS":
                test_deps.add(word)
        for link in re.finditer(r"target_link_libraries\s*\(\s*" + re.escape(name) + r"\b([^)]*)\)", text):
            deps.update(w for w in link.group(1).split() if w not in ("PUBLIC", "PRIVATE", "INTERFACE"))
        found[top] = (name, deps, test_deps)
    return found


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


def check(root, mapping=None, with_tests=False):
    """Returns (layer arrows, library arrows): lists of (file, line, text)."""
    libraries = cmake_targets(root)
    names = {top: lib[0] for top, lib in libraries.items()}
    # Every library but asm-core may also use what its dependencies link.
    by_name = {lib[0]: lib for lib in libraries.values()}

    def closure(start):
        seen, todo = set(), list(start)
        while todo:
            dep = todo.pop()
            if dep not in seen:
                seen.add(dep)
                todo.extend(by_name.get(dep, (None, set(), set()))[1])
        return seen

    for top, (name, deps, test_deps) in list(libraries.items()):
        if top != CORE:
            libraries[top] = (name, closure(deps), closure(deps | test_deps))
    layer_faults, library_faults = [], []
    for rel in walk_sources(root, sorted(libraries)):
        top, kind = rel.split("/")[:2]
        _, deps, test_deps = libraries[top]
        allowed = deps | (test_deps | {names[top]} if kind == "tests" else set())
        folder = core_folder(rel, mapping) if top == CORE and (kind == "src" or with_tests) else None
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
                target_folder = core_folder(target, mapping)
                if target_folder is None:
                    layer_faults.append((rel, number, f"{folder} -> ?: {target} (in no stage folder)"))
                elif not may_see(folder, target_folder):
                    layer_faults.append((rel, number, f"{folder} -> {target_folder}: {target}"))
    return layer_faults, library_faults


def unmapped(root, mapping):
    """Sources of asm-core that the mapping leaves without a stage folder."""
    return [rel for rel in walk_sources(root, [CORE])
            if rel.startswith(CORE + "/src/") and core_folder(rel, mapping) is None]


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
        "asm-core/CMakeLists.txt": "# re_rov_library(wrong)\nre_rov_library(asm_core DEPS fs TEST_DEPS host)\n",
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
        # The flat form of the same sources, laid out by a mapping.
        "flat/CMakeLists.txt": "",
        "flat/asm-core/CMakeLists.txt": "re_rov_library(asm_core)\n",
        "flat/asm-core/src/parse/lexer.cpp": ('#include "asm-core/src/encoder/state.hpp"\n'
                                        '#include "asm-core/src/hash.hpp"\n'),
        "flat/asm-core/src/hash.hpp": "",
        "flat/asm-core/src/encoder/state.hpp": '#include "asm-core/src/parse/lexer.hpp"\n',
        "flat/asm-core/src/extra.hpp": "",
        "flat/map.txt": ("src/lexer src/parse/lexer   # the lexer\n"
                         "src/hash src/util/hash\n"
                         "src/encoder/state src/passes/state\n"),
    }
    expected_layers = [
        ("asm-core/src/driver/run.cpp", 1, "driver -> hetero: asm-core/src/hetero/host.hpp"),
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
        flat = os.path.join(root, "flat")
        mapping = read_map(os.path.join(flat, "map.txt"))
        layers, _ = check(flat, mapping)
        if layers != [("asm-core/src/parse/lexer.cpp", 1, "parse -> passes: asm-core/src/encoder/state.hpp")]:
            failures.append(f"mapped arrows: {layers}")
        if unmapped(flat, mapping) != ["asm-core/src/extra.hpp"]:
            failures.append(f"unmapped: {unmapped(flat, mapping)}")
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
    parser.add_argument("--map", metavar="FILE",
                        help="assign each asm-core source its stage folder from FILE instead of its path")
    parser.add_argument("--tests", action="store_true",
                        help="also check asm-core/tests/<folder>/ against the same order")
    parser.add_argument("--self-test", action="store_true", help="check the checker on a small tree and exit")
    args = parser.parse_args()
    if args.self_test:
        return self_test()

    mapping = read_map(args.map) if args.map else None
    status = 0
    loose = unmapped(args.root, mapping)
    for rel in loose:
        print(f"{rel}: in no stage folder" + (" (not in the map)" if mapping is not None else ""))
    layers, libraries = check(args.root, mapping, args.tests)
    for rel, number, text in layers + libraries:
        print(f"{rel}:{number}: {text}")
    print(f"{len(layers)} upward include(s), {len(libraries)} include(s) of an unlisted library, "
          f"{len(loose)} source(s) outside the stage folders")
    if layers or libraries or loose:
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
