"""The leaf build's progress and its cancel question, answered by the script."""
import ctypes
import threading
import time
import unittest

from _support import SceneTest, rt, tendrilla


def grown_ivy():
    ivy = rt.ZB_Ivy
    wall = rt.Box(length=20, width=200, height=150, widthsegs=4, heightsegs=4)
    seed = rt.Sphere(radius=2, pos=rt.Point3(0, -12, 1))
    ivy.initIvy()
    ivy.setSeedNode(seed)
    ivy.setClimbNode(wall)
    ivy.ivysize = 0.5
    for _ in range(100):
        ivy.grow()
    return ivy


class Cancel(SceneTest):
    def build(self, answer, cancel_at):
        ivy = grown_ivy()
        events = []

        def progress(kind, title, percent):
            events.append((kind, title, percent))
            return kind == "update" and percent >= cancel_at

        tendrilla.set_progress_callback(progress)
        tendrilla.set_cancel_answer(answer)
        asked = tendrilla._tendrilla.message_box_count()
        ivy.drawLeaves(1, 1)
        return ivy, events, tendrilla._tendrilla.message_box_count() - asked

    def test_progress_is_reported_under_the_host_title(self):
        ivy, events, asked = self.build("yes", 1000)
        self.assertEqual(asked, 0)
        self.assertEqual(events[0][:2], ("start", "Creating Leaves..."))
        self.assertEqual(events[-1][0], "end")
        self.assertGreater(ivy.getLeavesCount(), 0)

    def test_yes_stops_the_walk_and_keeps_the_leaves_so_far(self):
        full = self.build("yes", 1000)[0].getLeavesCount()
        rt.resetMaxFile()
        ivy, _, asked = self.build("yes", 30)
        self.assertGreaterEqual(asked, 1)
        self.assertEqual(tendrilla._tendrilla.last_message_box(), ("Really Cancel?", "Question"))
        self.assertLess(ivy.getLeavesCount(), full)

    def test_no_goes_on(self):
        ivy, _, asked = self.build("no", 30)
        self.assertGreaterEqual(asked, 1)
        self.assertIsNotNone(ivy.getLeavesMesh() or ivy.getLeavesNodes())

    def test_an_error_in_the_callback_cancels_and_reaches_the_script(self):
        for answer in ("yes", "no"):  # the call is over either way: the question is answered yes
            with self.subTest(answer=answer):
                rt.resetMaxFile()
                ivy = grown_ivy()

                def broken(kind, title, percent):
                    raise ValueError("callback failed")

                tendrilla.set_progress_callback(broken)
                tendrilla.set_cancel_answer(answer)
                with self.assertRaisesRegex(ValueError, "callback failed"):
                    ivy.drawLeaves(1, 1)
                self.assertIs(ivy.isWorking(), False)
                self.assertEqual(ivy.getLeavesCount(), 0)

    def test_ctrl_c_during_the_build_stops_it_and_raises_keyboard_interrupt(self):
        ivy = grown_ivy()
        # Ctrl-C as it arrives while the plug-in runs: the interpreter's flag is set from C, and no
        # Python code runs until the call is back.
        interrupt = ctypes.pythonapi.PyErr_SetInterrupt
        interrupt.restype = None
        tendrilla.set_progress_callback(interrupt)
        tendrilla.set_cancel_answer("no")
        with self.assertRaises(KeyboardInterrupt):
            ivy.drawLeaves(1, 1)
        self.assertIs(ivy.isWorking(), False)
        self.assertEqual(ivy.getLeavesCount(), 0)  # stopped at the first root
        self.assertEqual(ivy.getLeavesCount(), 0)  # stopped at the first root

    def test_a_second_thread_waits_until_the_running_build_is_back(self):
        ivy = grown_ivy()
        seen = []  # what the callback saw at the end of the build
        errors = []

        def reset_from_another_thread():
            try:
                rt.ZB_Ivy.initIvy()
                seen.append("initIvy done")
            except Exception as e:  # reported by the main thread
                errors.append(e)

        other = threading.Thread(target=reset_from_another_thread)

        def progress(kind, title, percent):
            if kind == "update" and not other.is_alive() and not seen:
                other.start()
                # Sleeping releases the interpreter lock: the other thread runs into initIvy.
                while tendrilla._tendrilla._threads_waiting() == 0 and other.is_alive():
                    time.sleep(0.001)
                seen.append("waiting" if other.is_alive() else "ran")
            if kind == "end":
                seen.append(("leaves", ivy.getLeavesCount()))

        tendrilla.set_progress_callback(progress)
        ivy.drawLeaves(1, 1)
        other.join()
        self.assertEqual(errors, [])
        self.assertEqual(seen[0], "waiting")
        self.assertEqual(seen[1][0], "leaves")
        self.assertGreater(seen[1][1], 0)
        self.assertEqual(seen[2:], ["initIvy done"])
        self.assertEqual(ivy.getRootsCount(), 0)  # the other thread's fresh model

if __name__ == "__main__":
    unittest.main()
