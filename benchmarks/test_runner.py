"""The benchmark runner's own checks: pinning on machines of any size, and the README's
figures following the stored results."""

import copy
import json
import os
import unittest

import rendering
import runner

RESULTS = os.path.join(runner.ROOT, "docs", "benchmarks.json")


class Pinning(unittest.TestCase):
    def test_cores_from_the_machine(self):
        # (cores available, single-threaded core, 8-thread cores, what the report says)
        table = [
            ({0}, "0", "0", "the 1 core 0"),
            ({0, 1}, "1", "0,1", "the 2 cores 0,1"),
            ({4, 5, 6, 7}, "5", "4,5,6,7", "the 4 cores 4,5,6,7"),
            (set(range(15)), "1", "2,3,4,5,6,7,8,9", "cores 2,3,4,5,6,7,8,9"),
        ]
        for available, single, multi, said in table:
            with self.subTest(available=available):
                self.assertEqual(runner.pinning(available), (single, multi))
                self.assertIn(f"8-thread cases on {said}", rendering.pinning_line(single, multi))
                self.assertEqual(len(rendering.expand_cores(multi)), min(len(available), 8))

    def test_taskset_ranges(self):
        self.assertEqual(rendering.expand_cores("4-7,9"), [4, 5, 6, 7, 9])


class ReadmeFigures(unittest.TestCase):
    def setUp(self):
        with open(RESULTS) as f:
            self.results = json.load(f)
        with open(os.path.join(runner.ROOT, "README.md")) as f:
            self.readme = f.read()

    def test_a_new_median_changes_the_readme(self):
        changed = copy.deepcopy(self.results)
        changed["medians"]["push_back/ovra"] = changed["medians"]["push_back/std_vector"] * 0.5
        text = rendering.with_readme_blocks(self.readme, changed)
        self.assertIn("| `std::vector::push_back` | 0.50 |", text)
        self.assertEqual(rendering.with_readme_blocks(text, self.results), self.readme)

    def test_a_missing_block_is_an_error(self):
        with self.assertRaises(ValueError):
            rendering.with_readme_blocks("no figures here\n", self.results)

    def test_a_case_left_out_shows_as_not_available(self):
        partial = copy.deepcopy(self.results)
        del partial["medians"]["walk/ovra"]
        self.assertIn("| n/a / ", rendering.readme_blocks(partial)["figures"])


if __name__ == "__main__":
    unittest.main()
