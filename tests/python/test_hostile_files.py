"""Scene files that crash or exhaust their reader, and writes that fail: exceptions, not a dead
interpreter or a truncated file."""
import os
import resource
import signal
import unittest

from _support import OUT, SceneTest, rt, tendrilla

GEOMETRY = (
    '<library_geometries><geometry id="g"><mesh><source id="p">'
    '<float_array id="pa" count="9">0 0 0 1 0 0 0 1 0</float_array><technique_common>'
    '<accessor source="#pa" count="3" stride="3"><param name="X" type="float"/><param name="Y" type="float"/>'
    '<param name="Z" type="float"/></accessor></technique_common></source><vertices id="v">'
    '<input semantic="POSITION" source="#p"/></vertices><triangles count="1">'
    '<input semantic="VERTEX" source="#v" offset="0"/><p>0 1 2</p></triangles></mesh></geometry>'
    '</library_geometries>')


def dae(scene):
    return ('<?xml version="1.0"?><COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">'
            + GEOMETRY + '<library_visual_scenes><visual_scene id="s">' + scene
            + '</visual_scene></library_visual_scenes><scene><instance_visual_scene url="#s"/></scene></COLLADA>')


class HostileFiles(SceneTest):
    def write(self, name, text):
        path = os.path.join(OUT, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_files_that_kill_the_reader_raise(self):
        os.environ["TENDRILLA_MEMORY_BUDGET"] = "512M"
        # Under the sanitizers a reader child forked from this many-threaded process was once seen to
        # hang after its crash report: the child's time limit, not the default minutes, ends it.
        os.environ["TENDRILLA_IMPORT_TIME_LIMIT"] = "30"
        try:
            cases = {
                "self.dae": dae('<node id="n"><instance_node url="#n"/></node>'),
                "deep.dae": dae('<node><instance_geometry url="#g"/>' * 20000 + "</node>" * 20000),
                "brackets.gltf": '{"asset":' + "[" * 200000 + "]" * 200000 + "}",
            }
            for name, text in cases.items():
                with self.subTest(name):
                    with self.assertRaisesRegex(tendrilla.HostError, "cannot read"):
                        rt.importFile(self.write(name, text))
            # And the module goes on working.
            node = rt.importFile(self.write("fine.dae", dae('<node><instance_geometry url="#g"/></node>')))
            self.assertIsNotNone(node)
        finally:
            del os.environ["TENDRILLA_MEMORY_BUDGET"]
            del os.environ["TENDRILLA_IMPORT_TIME_LIMIT"]

    def test_a_write_that_fails_raises_and_keeps_the_old_file(self):
        rt.Box(length=20, width=200, height=150, widthsegs=40, heightsegs=40)
        path = os.path.join(OUT, "kept.obj")
        self.assertTrue(rt.exportFile(path))
        with open(path, "rb") as f:
            before = f.read()
        old_handler = signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        old_limit = resource.getrlimit(resource.RLIMIT_FSIZE)
        rt.Box(length=30, width=30, height=30, widthsegs=40, heightsegs=40)  # a larger scene
        try:
            resource.setrlimit(resource.RLIMIT_FSIZE, (len(before) // 2, old_limit[1]))
            with self.assertRaisesRegex(tendrilla.HostError, "cannot write '.*kept.obj': File too large"):
                rt.exportFile(path)
        finally:
            resource.setrlimit(resource.RLIMIT_FSIZE, old_limit)
            signal.signal(signal.SIGXFSZ, old_handler)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), before)


if __name__ == "__main__":
    unittest.main()
