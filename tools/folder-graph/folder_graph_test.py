#!/usr/bin/env python3
"""The folder check on small source trees: each tree breaks one rule, or none."""
import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import folder_graph  # noqa: E402

# A tree that keeps every rule: rpa (level 1) and engine (level 4) over common.
BASE = {
    "common/result.h": "",
    "common/CMakeLists.txt": "add_library(vmq_common STATIC result.cpp)\n",
    "rpa/pickle.h": '#include "common/result.h"\n',
    "rpa/CMakeLists.txt": "add_library(vmq_rpa STATIC pickle.cpp)\n"
                          "target_link_libraries(vmq_rpa PUBLIC vmq_common)\n",
    "engine/download.h": '#include "common/result.h"\n#include "rpa/pickle.h"\n',
    "engine/CMakeLists.txt": "add_library(vmq_engine STATIC download.cpp)\n"
                             "# vmq_core in a comment is no link\n"
                             "target_link_libraries(vmq_engine PUBLIC vmq_common vmq_rpa ZLIB::ZLIB)\n",
    "core/app.h": '#include "common/result.h"\n',
    "core/CMakeLists.txt": "add_library(vmq_core STATIC app.cpp)\ntarget_link_libraries(vmq_core PUBLIC vmq_common)\n",
    "records/game.h": '#include "common/result.h"\n',
    "records/CMakeLists.txt": "add_library(vmq_records STATIC game.cpp)\n"
                              "target_link_libraries(vmq_records PUBLIC vmq_common)\n",
}

CASES = [
    # (what the tree changes, the lines --check prints)
    ({}, []),
    ({"rpa/archive.h": '#include "engine/download.h"\n'},
     ["level: rpa (level 1) includes engine (level 4), a higher level",
      "cycle: engine, rpa  [engine -> rpa; rpa -> engine]",
      "links: rpa includes engine but does not link its library"]),
    ({"records/save.h": '#include "core/app.h"\n'},
     ["level: records includes core, another folder of its own level 2",
      "links: records includes core but does not link its library"]),
    ({"gadgets/thing.h": '#include "common/result.h"\n'},
     ["level: gadgets has no level (add it to LEVELS in folder_graph.py)"]),
    ({"core/CMakeLists.txt": "add_library(vmq_core STATIC app.cpp)\n"
                             "target_link_libraries(vmq_core PUBLIC vmq_common vmq_rpa)\n"},
     ["links: core links rpa but includes none of its headers"]),
    # Every form of include that names a file of the tree counts: angle brackets, and
    # a path relative to the including file; a name beside it stays in its folder.
    ({"rpa/archive.h": "#include <engine/download.h>\n"},
     ["level: rpa (level 1) includes engine (level 4), a higher level",
      "cycle: engine, rpa  [engine -> rpa; rpa -> engine]",
      "links: rpa includes engine but does not link its library"]),
    ({"rpa/archive.h": '#include "../engine/download.h"\n'},
     ["level: rpa (level 1) includes engine (level 4), a higher level",
      "cycle: engine, rpa  [engine -> rpa; rpa -> engine]",
      "links: rpa includes engine but does not link its library"]),
    ({"rpa/archive.h": '#include "pickle.h"\n#include <vector>\n#include "../../outside.h"\n'}, []),
    # A body under a subfolder of a leveled folder belongs to it.
    ({"core/linux/app.cpp": '#include "core/app.h"\n#include "rpa/pickle.h"\n'},
     ["links: core includes rpa but does not link its library"]),
]


class FolderCheck(unittest.TestCase):
    def test_cases(self):
        for change, expected in CASES:
            with self.subTest(change=sorted(change)), tempfile.TemporaryDirectory() as tmp:
                src = pathlib.Path(tmp)
                for name, text in {**BASE, **change}.items():
                    (src / name).parent.mkdir(parents=True, exist_ok=True)
                    (src / name).write_text(text, encoding="utf-8")
                self.assertEqual(folder_graph.problems(src), expected)


if __name__ == "__main__":
    unittest.main()
