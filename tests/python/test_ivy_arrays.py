"""tendrilla.ivy_arrays(): getIvyData as NumPy arrays, and the module without NumPy."""
import os
import subprocess
import sys
import unittest

from _support import SceneTest, rt, tendrilla

try:
    import numpy
except ImportError:
    numpy = None


class IvyArrays(SceneTest):
    @unittest.skipIf(numpy is None, "NumPy is not installed for this interpreter")
    def test_arrays_hold_what_getIvyData_returns(self):
        ivy = rt.ZB_Ivy
        ivy.initIvy()
        empty = tendrilla.ivy_arrays()
        self.assertEqual(empty["positions"].shape, (0, 3))
        self.assertEqual(empty["root_offsets"].tolist(), [0])
        wall = rt.Box(length=20, width=200, height=150, widthsegs=4, heightsegs=4)
        ivy.setClimbNode(wall)
        ivy.setSeedNode(rt.Sphere(radius=2, pos=rt.Point3(0, -12, 1)))
        ivy.ivysize = 0.5
        ivy.branchingprobability = 0.7
        tendrilla.srand(3)
        for _ in range(120):
            ivy.grow()
        data, a = ivy.getIvyData(), tendrilla.ivy_arrays()
        self.assertGreater(len(data), 1)
        self.assertEqual(ivy.getIvyData(), data, "the same data on every call")
        dtypes = {"positions": numpy.float32, "directions": numpy.float32, "adhesion": numpy.float32,
                  "smoothed_adhesion": numpy.float32, "lengths": numpy.float32, "float_lengths": numpy.float32,
                  "climbing": numpy.bool_, "root_offsets": numpy.int64, "alive": numpy.bool_, "parents": numpy.int32}
        self.assertEqual(sorted(a), sorted(dtypes))
        for name, dtype in dtypes.items():
            self.assertEqual(a[name].dtype, dtype, name)
        kinds = [rt.Point3] * 4 + [float, float, bool]
        for nodes, alive, parents in data:  # what a script indexes: a list of seven values per node
            self.assertEqual((type(alive), type(parents)), (bool, int))
            for node in nodes:
                self.assertEqual([type(v) for v in node], kinds)
        off = a["root_offsets"]
        self.assertEqual(len(off), len(data) + 1)
        self.assertEqual(off[-1], len(a["positions"]))
        vectors = ("positions", "directions", "adhesion", "smoothed_adhesion")
        for r, (nodes, alive, parents) in enumerate(data):
            self.assertEqual(a["alive"][r], alive)
            self.assertEqual(a["parents"][r], parents)
            self.assertEqual(off[r + 1] - off[r], len(nodes))
            for i, node in enumerate(nodes):
                k = off[r] + i
                for c, name in enumerate(vectors):  # exact: the same float32 values
                    self.assertEqual(list(a[name][k]), [node[c].x, node[c].y, node[c].z])
                self.assertEqual([a["lengths"][k], a["float_lengths"][k], a["climbing"][k]], list(node[4:7]))

    def test_the_module_imports_without_numpy_and_says_what_the_arrays_need(self):
        script = ("import sys; sys.modules['numpy'] = None\n"
                  "import tendrilla\n"
                  "from tendrilla import runtime as rt\n"
                  "rt.ZB_Ivy.initIvy()\n"
                  "try:\n"
                  "    tendrilla.ivy_arrays()\n"
                  "except ImportError as e:\n"
                  "    print('ImportError:', e)\n")
        out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=os.environ,
                             timeout=120)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn("ImportError: tendrilla.ivy_arrays needs NumPy", out.stdout)


if __name__ == "__main__":
    unittest.main()
