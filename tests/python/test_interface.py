"""rt.ZB_Ivy as the registry describes it: conversions, checks, by-reference arguments, errors."""
import unittest

from _support import SceneTest, f32, rt, tendrilla


class GenericInterface(SceneTest):
    def setUp(self):
        super().setUp()
        rt.ZB_Ivy.initIvy()

    def test_every_registered_name_is_reachable(self):
        names = dir(rt.ZB_Ivy)
        for name in ("initIvy", "grow", "getIvyData", "primaryweight", "maxfloatlengthVariation", "upvector"):
            self.assertIn(name, names)

    def test_properties_convert_by_type(self):
        ivy = rt.ZB_Ivy
        cases = [("ivysize", 2, 2.0), ("parents", 3.0, 3), ("avoidSamePoint", True, True),
                 ("upvector", rt.Point3(0, 1, 0), rt.Point3(0, 1, 0))]
        for name, value, expected in cases:
            with self.subTest(name=name):
                setattr(ivy, name, value)
                self.assertEqual(getattr(ivy, name), expected)

    def test_floats_read_back_as_the_exact_32_bit_value(self):
        ivy = rt.ZB_Ivy
        floats = [n for n in dir(ivy) if isinstance(getattr(ivy, n), float)]
        self.assertIn("primaryweight", floats)
        self.assertEqual(ivy.primaryweight, f32(0.85))  # 0.8500000238418579, not 0.85
        self.assertNotEqual(ivy.primaryweight, 0.85)
        for name in floats:
            with self.subTest(name=name):
                default = getattr(ivy, name)
                self.assertEqual(default, f32(default))
                setattr(ivy, name, 0.1)  # rounds to the nearest float
                self.assertEqual(getattr(ivy, name), f32(0.1))
                setattr(ivy, name, 1e-38)  # a subnormal float
                self.assertEqual(getattr(ivy, name), f32(1e-38))
        self.assertEqual(ivy.getVersion(), f32(0.76))

    def test_misuse_raises_host_errors_with_the_host_message(self):
        ivy = rt.ZB_Ivy
        cases = [
            (lambda: ivy.drawLeaves(1), "Argument count error"),
            (lambda: ivy.setClimbNode(3.5), "Unable to convert"),
            (lambda: setattr(ivy, "upvector", rt.Point3(float("inf"), 0, 0)), "Point must be a valid position."),
            (lambda: setattr(ivy, "randvectorfactor", rt.Point3(0, float("nan"), 0)), "Point must be a valid position."),
        ]
        before = ivy.upvector
        for call, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(tendrilla.HostError) as ctx:
                    call()
                self.assertIsInstance(ctx.exception, RuntimeError)
                self.assertIn(message, str(ctx.exception))
        self.assertEqual(ivy.upvector, before)  # the refused value was not stored
        with self.assertRaisesRegex(AttributeError, "Unknown property"):
            ivy.noSuchFunction()

    def test_values_without_a_script_form_raise_the_conversion_error(self):
        itself = [1, 2]
        itself.append(itself)
        deep = []
        for _ in range(100000):
            deep = [deep]
        cases = [(itself, "Unable to convert: list that contains itself"),
                 ((1, [itself]), "Unable to convert: list that contains itself"),
                 (deep, "Unable to convert: list nested deeper than"),
                 ([[[1.5]]], "Unable to convert: value to type: node"),  # within the bound: the engine's check
                 ([2**70], "Integer out of range: 1180591620717411303424"),
                 (2**31, "Integer out of range: 2147483648")]
        for value, message in cases:
            with self.subTest(message=message):
                with self.assertRaises(tendrilla.HostError) as ctx:
                    rt.ZB_Ivy.setClimbNode(value)
                self.assertIn(message, str(ctx.exception))
        self.assertIs(rt.ZB_Ivy.isInitialized(), False)

    def test_a_by_reference_value_whose_truth_fails_raises_its_own_error(self):
        class NoTruth:
            def __bool__(self):
                raise ValueError("no truth value")

        wall = rt.Box()
        with self.assertRaisesRegex(ValueError, "no truth value"):
            rt.ZB_Ivy.computeCollision(tendrilla.byref(rt.Point3(0, -20, 5)), tendrilla.byref(rt.Point3(0, 20, 5)),
                                       wall, tendrilla.byref(NoTruth()))

    def test_undefined_node_is_refused_by_the_function(self):
        self.assertIs(rt.ZB_Ivy.setSeedNode(None), False)
        self.assertIs(rt.ZB_Ivy.setClimbNode(None), False)
        self.assertIs(rt.ZB_Ivy.isInitialized(), False)

    def test_by_reference_arguments_come_back_in_order(self):
        ivy = rt.ZB_Ivy
        wall = rt.Box(length=10, width=100, height=100)
        old, new, climbing = (tendrilla.byref(rt.Point3(0, -20, 50)), tendrilla.byref(rt.Point3(0, 20, 50)),
                              tendrilla.byref(False))
        result = ivy.computeCollision(old, new, wall, climbing)
        self.assertIsInstance(result, tuple)
        self.assertEqual(len(result), 4)
        hit, old_after, new_after, climbing_after = result
        self.assertIsInstance(hit, bool)
        self.assertEqual(old_after, rt.Point3(0, -20, 50))
        self.assertTrue(hit)
        self.assertEqual(new.value, new_after)
        self.assertIsInstance(climbing_after, bool)
        # seeding by reference: the result is None, the point comes back unchanged
        self.assertEqual(ivy.setSeedPos(tendrilla.byref(rt.Point3(1, 2, 3))), (None, rt.Point3(1, 2, 3)))


if __name__ == "__main__":
    unittest.main()
