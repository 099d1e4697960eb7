#!/usr/bin/env python3
"""Refuses a batched (unity) build whose sources would see each other's file-local names.

A batched build compiles several .cpp files as one: every anonymous namespace of the batch is the same
namespace, and a `static` function, a file-local constant, a `using` or a macro of one file is in scope in
the files after it. Two files with a helper of the same name then either fail to compile or, worse, form
an overload set in which a call silently reaches the other file's function. This check lists the names
each source declares for itself and fails when two sources of one target declare the same name.

    check_unity_names.py STAMP SOURCE...

It writes STAMP when the names are apart, so the build runs it again only when a source changes.
"""

import glob
import os
import re
import sys
from collections import defaultdict

TOKEN = re.compile(
    r"""
      (?P<raw>R"(?P<delim>[^(\s]{0,16})\(.*?\)(?P=delim)")
    | (?P<string>"(?:\\.|[^"\\\n])*")
    | (?P<char>'(?:\\.|[^'\\\n])*')
    | (?P<comment>//[^\n]*|/\*.*?\*/)
    | (?P<directive>^[ \t]*\#(?:\\\n|[^\n])*)
    | (?P<word>[A-Za-z_]\w*)
    | (?P<number>\d[\w.']*)
    | (?P<punct>::|->|<<=?|>>=?|[{}()\[\];,<>=~*&:])
    | (?P<other>\S)
    """,
    re.VERBOSE | re.DOTALL | re.MULTILINE,
)

# Words that start or qualify a declaration without being its name.
NOT_NAMES = {
    "const", "constexpr", "consteval", "constinit", "inline", "static", "extern", "thread_local", "volatile",
    "mutable", "unsigned", "signed", "long", "short", "int", "char", "bool", "float", "double", "void", "auto",
    "typename", "template", "struct", "class", "union", "enum", "noexcept", "override", "final", "decltype",
    "operator", "return", "friend", "virtual", "explicit", "requires", "Q_OBJECT", "Q_GADGET",
}


def tokens(text):
    for match in TOKEN.finditer(text):
        kind = match.lastgroup
        if kind in ("comment", "string", "char", "raw"):
            if kind == "raw" or kind == "string":
                yield ("string", match.group())
            continue
        yield (kind, match.group())


def declared_name(statement):
    """The name a namespace-scope statement declares, or None."""
    words = [value for kind, value in statement]
    # Leading macro calls (Q_DECLARE_METATYPE(T), QY_TEST_MAIN(T)): their expansions are declared twice
    # loudly, if at all.
    while len(words) > 1 and re.match(r"[A-Z][A-Z0-9_]+$", words[0]) and words[1] == "(":
        depth, i = 0, 1
        while i < len(words):
            depth += {"(": 1, ")": -1}.get(words[i], 0)
            if depth == 0:
                break
            i += 1
        words = words[i + 1:]
    if not words:
        return None
    # Template heads: drop the parameter list.
    while words and words[0] == "template":
        depth, i = 0, 1
        while i < len(words):
            if words[i] == "<":
                depth += 1
            elif words[i] == ">":
                depth -= 1
                if depth == 0:
                    break
            elif words[i] == ">>":
                depth -= 2
                if depth <= 0:
                    break
            i += 1
        words = words[i + 1:]
    if not words:
        return None
    if words[0] == "using":
        if len(words) > 2 and words[2] == "=":
            # The same alias declared again for the same type is allowed: keep its target with the name.
            return words[1] + " = " + " ".join(words[3:-1])
        if len(words) > 1 and words[1] == "namespace":
            return "using namespace " + "".join(words[2:])
        return "using " + "".join(words[1:])
    if words[0] in ("struct", "class", "union", "enum"):
        rest = [w for w in words[1:] if w not in ("class", "struct", "final", "alignas")]
        return rest[0] if rest and re.match(r"[A-Za-z_]\w*$", rest[0]) else None
    if words[0] in ("static_assert", "namespace", "extern", "friend", "typedef"):
        if words[0] == "typedef":
            names = [w for w in words if re.match(r"[A-Za-z_]\w*$", w)]
            return names[-1] if names else None
        return None
    # A function or a variable: the last plain name before the first "(", "=", "{", "[" or ";" outside
    # of template arguments.
    angle, last = 0, None
    for i, w in enumerate(words):
        if w == "<":
            angle += 1
        elif w == ">" and angle:
            angle -= 1
        elif w == ">>" and angle:
            angle = max(0, angle - 2)
        elif angle == 0 and w in ("(", "=", "{", "[", ";"):
            break
        elif angle == 0 and w == "operator":
            return None
        elif angle == 0 and re.match(r"[A-Za-z_]\w*$", w) and w not in NOT_NAMES:
            if i > 0 and words[i - 1] == "::":
                last = None  # a qualified name: defines something declared elsewhere
            else:
                last = w
    return last


# Macros that declare something for their argument once per program: a second file of a batch that
# declares the same is a redefinition.
ONCE_PER_TYPE = {"Q_DECLARE_METATYPE", "Q_DECLARE_TYPEINFO"}


def note_macro_calls(statement, names):
    """Adds the declaring macro calls that open a statement, as "MACRO(arguments)"."""
    words = [value for kind, value in statement]
    i = 0
    while i + 1 < len(words) and re.match(r"[A-Z][A-Z0-9_]+$", words[i]) and words[i + 1] == "(":
        depth, j = 0, i + 1
        while j < len(words):
            depth += {"(": 1, ")": -1}.get(words[j], 0)
            if depth == 0:
                break
            j += 1
        if words[i] in ONCE_PER_TYPE:
            names.add((words[i] + "(" + "".join(words[i + 2:j]) + ")", True))
        i = j + 1


def file_local(stack, statement):
    """Whether a namespace-scope statement declares something the file keeps to itself, as far as a batch
    goes: anything in an anonymous namespace or static, and a free function defined without a declaration
    elsewhere (a header's declaration makes an overload set deliberate; see main)."""
    return "anon" in stack or bool(statement and statement[0][1] == "static")


def file_local_names(path):
    with open(path, encoding="utf-8") as source:
        text = source.read()
    names = set()
    # Frames: "anon", "named" (namespace), "block" (anything else: a class, a function, an initializer).
    stack = []
    statement = []
    pending_namespace = None  # None, or the tokens after "namespace" until its "{"
    for kind, value in tokens(text):
        if kind == "directive":
            match = re.match(r"\s*#\s*define\s+(\w+)", value)
            if match:
                names.add(("#define " + match.group(1), True))
            match = re.match(r"\s*#\s*undef\s+(\w+)", value)
            if match:
                names.discard(("#define " + match.group(1), True))
            continue
        in_block = any(frame == "block" for frame in stack)
        if pending_namespace is not None:
            if value == "{":
                stack.append("named" if pending_namespace else "anon")
                pending_namespace = None
                statement = []
            elif value == "=" or value == ";":
                pending_namespace = None  # a namespace alias
                statement = []
            else:
                pending_namespace.append(value)
            continue
        if value == "namespace" and not in_block:
            # Whatever came before without a ";" was a macro call (Q_DECLARE_METATYPE(T), say).
            note_macro_calls(statement, names)
            pending_namespace = []
            statement = []
            continue
        if value == "{":
            if not in_block:
                note_macro_calls(statement, names)
                name = declared_name(statement + [(kind, value)])
                if name:
                    names.add((name, file_local(stack, statement)))
            stack.append("block")
            statement = []
            continue
        if value == "}":
            if stack:
                stack.pop()
            if not any(frame == "block" for frame in stack):
                statement = []
            continue
        if in_block:
            continue
        if value == ";":
            note_macro_calls(statement, names)
            name = declared_name(statement + [(kind, value)])
            if name:
                names.add((name, file_local(stack, statement) or name.startswith("using ")))
            statement = []
            continue
        statement.append((kind, value))
    return names


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    stamp, sources = sys.argv[1], sys.argv[2:]
    # Names a header declares are shared on purpose (overloads of one function across files, say); a
    # clash of such a name needs a second, file-local declaration of it to count.
    headers = {path for path in sources if path.endswith(".h")}
    for folder in {os.path.dirname(path) for path in sources}:
        headers.update(glob.glob(os.path.join(folder, "*.h")))
    shared = set()
    for path in headers:
        with open(path, encoding="utf-8") as header:
            shared.update(re.findall(r"[A-Za-z_]\w*", header.read()))
    # name -> {declaration: [paths]}; a name clashes when two files declare it differently. Only the same
    # alias, or the same "using namespace", may repeat.
    owners = defaultdict(lambda: defaultdict(list))
    declared_public = defaultdict(set)  # name -> files defining a function of that name that a header declares
    for path in sources:
        if path.endswith(".cpp"):
            for declaration, internal in file_local_names(path):
                name = declaration.split(" = ")[0]
                repeatable = " = " in declaration or declaration.startswith("using ")
                if not internal and not repeatable and name in shared:
                    declared_public[name].add(path)
                    continue
                owners[name][declaration if repeatable else path].append(path)
    clashes = {}
    for name, kinds in owners.items():
        paths = [p for group in kinds.values() for p in group]
        # A file-local helper that shares its name with another file's public function joins that
        # function's overload set in a batch as surely as two helpers do.
        others = sorted(declared_public.get(name, set()) - set(paths))
        if len(kinds) > 1 or others:
            clashes[name] = paths + others
    for name in sorted(clashes):
        print(f"file-local name '{name}' is declared in {len(clashes[name])} files that are built together:",
              file=sys.stderr)
        for path in clashes[name]:
            print(f"    {path}", file=sys.stderr)
    if clashes:
        print("give each its own name (or move a shared helper into a header)", file=sys.stderr)
        return 1
    with open(stamp, "w", encoding="utf-8") as out:
        out.write("\n".join(sorted(owners)) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
