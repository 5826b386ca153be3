#!/usr/bin/env python3
"""The function-table generator: what it refuses and what it writes.

Each case is a few lines of guest source; the generator runs on them as the
build runs it."""
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "gen_function_table.py")


def read(path):
    if not os.path.exists(path):
        return ""
    with open(path, encoding="utf-8") as f:
        return f.read()


def run(files):
    """Runs the generator on {name: text}; returns (exit code, stderr, header, table)."""
    with tempfile.TemporaryDirectory() as d:
        paths = []
        for name, text in files.items():
            p = os.path.join(d, name)
            with open(p, "w", encoding="utf-8") as f:
                f.write(text)
            paths.append(p)
        listing = os.path.join(d, "sources.txt")
        with open(listing, "w", encoding="utf-8") as f:
            f.write("\n".join(paths) + "\n")
        header, table = os.path.join(d, "guest_functions.h"), os.path.join(d, "table.cpp")
        r = subprocess.run([sys.executable, TOOL, "--sources", listing, "--out", table, "--header", header],
                           capture_output=True, text=True)
        return r.returncode, r.stderr, read(header), read(table)


TWO = """
GUEST_FN(main, 0x02000100, ARM, first) {
    CALL(second, 0x02000108);
    RETURN();
}
GUEST_FN(main, 0x02000200, THUMB, second) { RETURN(); }
"""


class Refusals(unittest.TestCase):
    CASES = [
        ("unknown module", {"a.cpp": "GUEST_FN(ov099, 0x02000100, ARM, f) { }"}, "unknown module ov099"),
        ("odd address", {"a.cpp": "GUEST_FN(main, 0x02000101, ARM, f) { }"}, "bad guest address"),
        ("one name, two addresses",
         {"a.cpp": "GUEST_FN(main, 0x02000100, ARM, f) { }",
          "b.cpp": "GUEST_EXTERN(main, 0x02000104, ARM, f);"}, "f is declared as main 02000104 ARM"),
        ("one name, two modes",
         {"a.cpp": "GUEST_EXTERN(main, 0x02000100, ARM, f);", "b.cpp": "GUEST_EXTERN(main, 0x02000100, THUMB, f);"},
         "declared as main 02000100 THUMB"),
        ("one address, two names",
         {"a.cpp": "GUEST_FN(main, 0x02000100, ARM, f) { }\nGUEST_EXTERN(main, 0x02000100, ARM, g);"},
         "use GUEST_ALIAS"),
        ("two bodies", {"a.cpp": "GUEST_FN(main, 0x02000100, ARM, f) { }", "b.cpp": "GUEST_FN(main, 0x02000100, ARM, f) { }"},
         "second body"),
        ("extern beside its body",
         {"a.cpp": "GUEST_FN(main, 0x02000100, ARM, f) { }", "b.cpp": "GUEST_EXTERN(main, 0x02000100, ARM, f);"},
         "delete this extern line"),
        ("alias of nothing", {"a.cpp": "GUEST_ALIAS(g, nobody);"}, "alias g of unknown name nobody"),
        ("return address before the entry", {"a.cpp": TWO.replace("0x02000108", "0x020000F0")},
         "names 020000f0, outside the function (02000100..02000200)"),
        ("return address in the next function", {"a.cpp": TWO.replace("0x02000108", "0x02000204")},
         "outside the function"),
        ("branch address at the next entry",
         {"a.cpp": TWO.replace("RETURN();\n}", "RETURN_TO(LR, 0x02000200);\n}", 1)}, "RETURN_TO in first"),
    ]

    def test_each_fault_is_refused_with_its_place(self):
        for what, files, message in self.CASES:
            with self.subTest(what):
                code, err, header, table = run(files)
                self.assertEqual(code, 1, err)
                self.assertIn(message, err)
                self.assertRegex(err, r"\.cpp:\d+:")
                self.assertEqual(header, "")

    def test_comments_are_not_read(self):
        code, err, _, _ = run({"a.cpp": "// GUEST_FN(main, 0x02000101, ARM, f)\n/* CALL(x, 0x1) */\n" + TWO})
        self.assertEqual(code, 0, err)


class Output(unittest.TestCase):
    def test_header_and_table(self):
        files = {"a.cpp": TWO + "GUEST_EXTERN(main, 0x02000300, ARM, later);\nGUEST_ALIAS(other, second);\n"
                 "GUEST_EXTERN(ov001, 0x02100000, THUMB, in_overlay);\n"}
        code, err, header, table = run(files)
        self.assertEqual(code, 0, err)
        # Bodies are declared strong, names without a body weak; each carries
        # the next declared entry of its own module as its limit.
        self.assertIn("void first(CpuContext *ctx);", header)
        self.assertIn("first__sym = {0x02000100, 0, first, 0x02000200};", header)
        self.assertIn("second__sym = {0x02000200, 1, second, 0x02000300};", header)
        self.assertIn("void later(CpuContext *ctx) __attribute__((weak));", header)
        self.assertIn("later__sym = {0x02000300, 0, later, 0xFFFFFFFF};", header)
        self.assertIn("in_overlay__sym = {0x02100000, 1, in_overlay, 0xFFFFFFFF};", header)
        self.assertIn("other__sym = second__sym;", header)
        # The table holds bodies only, in address order.
        self.assertIn("{0, 0x02000100, 0, 0, first,", table)
        self.assertIn("{0, 0x02000200, 0, 1, second,", table)
        self.assertNotIn("later", table)
        self.assertLess(table.index("first,"), table.index("second,"))

    def test_agreeing_extern_lines_may_repeat(self):
        line = "GUEST_EXTERN(main, 0x02000300, ARM, later);\n"
        code, err, header, _ = run({"a.cpp": line, "b.cpp": line})
        self.assertEqual(code, 0, err)
        self.assertEqual(header.count("later__sym ="), 1)


if __name__ == "__main__":
    unittest.main()
