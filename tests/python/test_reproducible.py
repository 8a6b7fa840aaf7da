"""A script that asks for a reproducible run writes the same file every time."""
import os
import unittest

from _support import OUT, SceneTest, rt, tendrilla


class ReproducibleRun(SceneTest):
    def grow_and_export(self, name, seed):
        rt.resetMaxFile()
        if seed is not None:
            tendrilla.random_seed(seed)
        else:
            tendrilla.srand(5)  # the same growth: only the leaf picks can differ
        wall = rt.Box(length=20, width=200, height=150, widthsegs=4, heightsegs=4)
        ivy = rt.ZB_Ivy
        ivy.initIvy()
        ivy.setSeedPos(rt.Point3(0, -11, 1))
        ivy.setClimbNode(wall)
        ivy.ivysize = 2
        ivy.leavesize = 6
        for _ in range(120):
            ivy.grow()
        ivy.drawBranches(1)
        ivy.drawLeaves(1, 1)
        self.assertGreater(ivy.getLeavesCount(), 10)
        path = os.path.join(OUT, name)
        rt.exportFile(path)
        with open(path, "rb") as f:
            return f.read()

    def tearDown(self):
        tendrilla.random_seed(None)

    def test_seeded_runs_write_the_same_bytes(self):
        first = self.grow_and_export("repro_a.glb", 21)
        second = self.grow_and_export("repro_b.glb", 21)
        self.assertEqual(first, second)
        other = self.grow_and_export("repro_c.glb", 22)
        self.assertNotEqual(first, other)
        tendrilla.random_seed(None)
        free_a = self.grow_and_export("repro_d.glb", None)
        free_b = self.grow_and_export("repro_e.glb", None)
        self.assertNotEqual(free_a, free_b)  # the leaf picks come from the platform's device again

    def test_out_of_range_seed_is_refused(self):
        for bad in (-1, 2 ** 32):
            with self.assertRaises(ValueError):
                tendrilla.random_seed(bad)


if __name__ == "__main__":
    unittest.main()
