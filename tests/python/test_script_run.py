"""The typical script run, step by step, checking what each step returns."""
import os
import unittest

from _support import OUT, SceneTest, f32, rt, tendrilla


class TypicalScriptRun(SceneTest):
    def test_seven_steps(self):
        ivy = rt.ZB_Ivy
        wall = rt.Box(length=20, width=200, height=150, widthsegs=4, heightsegs=4)
        seed = rt.Sphere(radius=2, pos=rt.Point3(0, -12, 1))

        # 1. a new model with default parameters
        self.assertIsNone(ivy.initIvy())
        self.assertAlmostEqual(ivy.primaryweight, 0.85, places=6)
        self.assertEqual(ivy.getVersion(), f32(0.76))

        # 2. the seed node
        self.assertIs(ivy.setSeedNode(seed), True)

        # 3. the climb node: captured, seeded with one root, measured
        self.assertIs(ivy.setClimbNode(wall), True)
        self.assertIs(ivy.isInitialized(), True)
        self.assertEqual(ivy.getRootsCount(), 1)
        self.assertGreater(ivy.getBoundingSphereRadius(), 50)

        # 4. parameters and the preview
        tendrilla.srand(7)
        ivy.ivysize = 0.5
        ivy.branchingprobability = 0.7
        self.assertEqual(ivy.ivysize, 0.5)
        ivy.registerDisplayRedraw()

        # 5. growth, one iteration per call; branches add roots, never more than one per call
        for i in range(120):
            before = ivy.getRootsCount()
            ivy.grow()
            self.assertLessEqual(ivy.getRootsCount(), before + 1)
            self.assertIs(ivy.isWorking(), False)
        self.assertGreater(ivy.getRootsCount(), 1)

        # 6. outputs: one node each, named by the plug-in
        ivy.unregisterDisplayRedraw()
        ivy.drawBranches(1)
        ivy.drawLeaves(1, 1)
        ivy.drawSplines()
        branch, leaves, spline = ivy.getBranchesMesh(), ivy.getLeavesMesh(), ivy.getBranchesSpline()
        self.assertTrue(branch.name.startswith("ivyBranch"))
        self.assertTrue(leaves.name.startswith("ivyLeaves"))
        self.assertTrue(spline.name.startswith("Ivy_Spline"))
        self.assertGreater(rt.getNumFaces(branch), 0)
        self.assertTrue(rt.meshop.getMapSupport(branch, 1))
        self.assertGreater(rt.getNumCPVVerts(branch), 0)
        self.assertEqual(rt.numSplines(spline), ivy.getRootsCount() - sum(
            1 for r in ivy.getIvyData() if len(r[0]) < 3))
        self.assertGreater(ivy.getLeavesCount(), 0)

        # 7. the data read back, outputs deleted, scratch released
        data = ivy.getIvyData()
        self.assertEqual(len(data), ivy.getRootsCount())
        nodes, alive, parents = data[0]
        self.assertIsInstance(alive, bool)
        self.assertEqual(parents, 0)
        position, direction, adhesion, smoothed, length, float_length, climbing = nodes[-1]
        for root_nodes, _, _ in data:  # every float as the model holds it
            for node in root_nodes:
                self.assertEqual([f32(v) for v in node[4:6]], node[4:6])
        self.assertIsInstance(position, rt.Point3)
        self.assertGreater(length, 0)
        self.assertIsInstance(climbing, bool)
        rt.exportFile(os.path.join(OUT, "script_run.glb"))
        self.assertTrue(os.path.getsize(os.path.join(OUT, "script_run.glb")) > 1000)
        ivy.deleteBranches()
        self.assertIsNone(ivy.getBranchesMesh())
        self.assertFalse(rt.isValidNode(branch))
        ivy.deleteLeaves()
        self.assertEqual(ivy.getLeavesCount(), 0)
        ivy.deleteSplines()
        self.assertIsNone(ivy.getBranchesSpline())
        self.assertIsNone(ivy.cleanUP())


if __name__ == "__main__":
    unittest.main()
