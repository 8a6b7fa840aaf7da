"""The scene as scripts build and read it: constructors, node properties, time, inspection, files."""
import os
import unittest

from _support import OUT, SceneTest, rt, tendrilla


class Scene(SceneTest):
    def test_constructors_make_named_nodes_with_their_keyword_parameters(self):
        cases = [
            (lambda: rt.Box(length=10, width=20, height=30, pos=rt.Point3(1, 2, 3)), "Box001", 12),
            (lambda: rt.Plane(length=10, width=10, lengthsegs=2, widthsegs=3), "Plane001", 12),
            (lambda: rt.Sphere(radius=5, segs=8), "Sphere001", None),
            (lambda: rt.Cylinder(radius=5, height=10, sides=6, heightsegs=2), "Cylinder001", None),
            (lambda: rt.mesh(vertices=[rt.Point3(0, 0, 0), rt.Point3(1, 0, 0), rt.Point3(0, 1, 0)],
                             faces=[rt.Point3(1, 2, 3)]), "Object001", 1),
        ]
        for make, name, faces in cases:
            with self.subTest(name=name):
                node = make()
                self.assertEqual(node.name, name)
                self.assertEqual(rt.getNodeByName(name), node)
                if faces is not None:
                    self.assertEqual(rt.getNumFaces(node), faces)
        self.assertEqual(rt.getNodeByName("Box001").pos, rt.Point3(1, 2, 3))
        self.assertEqual(len(rt.objects), 5)
        light, cam, shape = rt.Omnilight(), rt.Freecamera(), rt.SplineShape()
        self.assertEqual(len(rt.objects), 8)
        self.assertEqual(rt.numSplines(shape), 0)
        with self.assertRaises(tendrilla.HostError):
            rt.getNumFaces(light)

    def test_segment_counts_beyond_the_range_are_refused_before_anything_is_made(self):
        cases = [(lambda: rt.Box(lengthsegs=2**31 - 1), "Box lengthsegs must be 1 to 200"),
                 (lambda: rt.Box(heightsegs=0), "Box heightsegs must be 1 to 200"),
                 (lambda: rt.Plane(lengthsegs=100000, widthsegs=100000), "Plane lengthsegs must be 1 to 1000"),
                 (lambda: rt.Sphere(segs=2**31 - 1), "Sphere segs must be 4 to 200"),
                 (lambda: rt.Cylinder(sides=10**7, heightsegs=10**7), "Cylinder sides must be 3 to 200")]
        for make, message in cases:
            with self.subTest(message=message):
                with self.assertRaisesRegex(tendrilla.HostError, message):
                    make()
        self.assertEqual(rt.objects, [])
        self.assertEqual(rt.getNumFaces(rt.Plane(lengthsegs=1000, widthsegs=1)), 2000)

    def test_inspection_counts_from_one_in_world_space(self):
        m = rt.mesh(vertices=[rt.Point3(0, 0, 0), rt.Point3(1, 0, 0), rt.Point3(0, 1, 0)],
                    faces=[rt.Point3(1, 2, 3)], pos=rt.Point3(10, 0, 0))
        self.assertEqual(rt.getVert(m, 2), rt.Point3(11, 0, 0))
        self.assertEqual(rt.getFace(m, 1), rt.Point3(1, 2, 3))
        self.assertEqual(rt.getFaceMatID(m, 1), 1)
        self.assertIs(rt.getEdgeVis(m, 1, 3), True)
        for bad in (lambda: rt.getVert(m, 0), lambda: rt.getVert(m, 4), lambda: rt.getFace(m, 2)):
            with self.assertRaises(tendrilla.HostError):
                bad()

    def test_delete_and_reset_invalidate_nodes(self):
        a, b = rt.Box(), rt.Sphere()
        rt.delete(a)
        self.assertFalse(rt.isValidNode(a))
        self.assertTrue(rt.isValidNode(b))
        with self.assertRaisesRegex(tendrilla.HostError, "deleted"):
            a.pos
        rt.resetMaxFile()
        self.assertFalse(rt.isValidNode(b))
        self.assertEqual(rt.objects, [])

    def test_node_properties_and_material(self):
        b = rt.Box()
        b.pos = rt.Point3(5, 6, 7)
        b.scale = rt.Point3(2, 2, 2)
        self.assertEqual(b.pos, rt.Point3(5, 6, 7))
        s = b.scale
        self.assertAlmostEqual(s.x, 2, places=5)
        b.objectOffsetPos = rt.Point3(0, -0.5, 0)
        self.assertEqual(b.objectOffsetPos, rt.Point3(0, -0.5, 0))
        b.rotation = rt.EulerAngles(0, 0, 90)
        self.assertAlmostEqual(abs(b.rotation.z), 0.7071068, places=5)
        self.assertAlmostEqual(b.pos.x, 5, places=5)  # rotating keeps the position
        b.material = rt.StandardMaterial(name="stone", diffuse=rt.Color(200, 100, 50))
        self.assertEqual(b.material.name, "stone")
        self.assertAlmostEqual(b.material.diffuse.g, 100, places=3)
        self.assertEqual(b.transform.row4, rt.Point3(5, 6, 7))

    def test_animate_and_attime_key_a_node(self):
        b = rt.Box()
        with tendrilla.animate(True), tendrilla.attime(10):
            b.pos = rt.Point3(0, 0, 100)
        with tendrilla.attime(0):
            self.assertEqual(b.pos, rt.Point3(0, 0, 0))
        with tendrilla.attime(10):
            self.assertEqual(b.pos, rt.Point3(0, 0, 100))
        rt.sliderTime = 5
        self.assertEqual(rt.sliderTime, 5)
        self.assertAlmostEqual(b.pos.z, 50, places=3)
        b.pos = rt.Point3(1, 1, 1)  # not animating: no key
        with tendrilla.attime(10):
            self.assertNotEqual(b.pos, rt.Point3(1, 1, 1))

    def test_files_and_pictures(self):
        wall = rt.Box(length=10, width=50, height=40)
        glb, png = os.path.join(OUT, "scene.glb"), os.path.join(OUT, "scene.png")
        self.assertIs(rt.exportFile(glb), True)
        rt.resetMaxFile()
        node = rt.importFile(glb)
        self.assertEqual(rt.getNumFaces(node), 12)
        tendrilla.render(png, width=64, height=48)
        with open(png, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        cases = [(lambda: rt.importFile(os.path.join(OUT, "missing.obj")), "no such file"),
                 (lambda: rt.exportFile(os.path.join(OUT, "x.unknown")), "unknown format"),
                 (lambda: rt.exportFile(os.path.join(OUT, "no", "dir", "x.glb")), "does not exist")]
        for call, message in cases:
            with self.subTest(message=message):
                with self.assertRaisesRegex(tendrilla.HostError, message):
                    call()
        self.assertFalse(os.path.exists(os.path.join(OUT, "x.unknown")))

    def test_convert_to_mesh_collapses_a_primitive(self):
        b = rt.Box()
        self.assertEqual(b.classname, "Box")
        rt.convertToMesh(b)
        self.assertEqual(b.classname, "Editable Mesh")
        self.assertEqual(rt.getNumFaces(b), 12)


if __name__ == "__main__":
    unittest.main()
